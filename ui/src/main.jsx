import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import 'tabulator-tables/dist/css/tabulator.min.css';
import MainScreen from './MainScreen.jsx';
import './styles.css';

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <MainScreen />
  </StrictMode>,
);
