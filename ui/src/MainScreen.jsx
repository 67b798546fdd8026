// The main screen. For now a frame that shows the window works and talks to
// the core; the mapping grid and the conversion controls come next.
import { useEffect, useState } from 'react';
import { invoke } from './shell';

export default function MainScreen() {
  const [columnCount, setColumnCount] = useState(null);

  useEffect(() => {
    invoke('load_velk_columns')
      .then((text) => setColumnCount(JSON.parse(text).length))
      .catch((error) => console.error('velk_columns.json読み込みエラー:', error));
  }, []);

  return (
    <main className="container">
      <img className="info-button" src="/info_icon.png" alt="情報" />
      <h1>Velk変換ツール 2026</h1>
      {columnCount !== null && <p>項目数: {columnCount}</p>}
    </main>
  );
}
