import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import MainScreen from './MainScreen.jsx';
import './App.css';

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <MainScreen />
  </StrictMode>,
);
