// The About dialog: the built-in About text rendered from markdown.
import { marked } from 'marked';
import aboutText from '../about.md?raw';
import Overlay from './Overlay.jsx';

// The text is the page's own, fixed at build time, so its HTML is trusted.
const aboutHtml = marked.parse(aboutText);

export default function AboutDialog({ onClose }) {
  return (
    <Overlay onDismiss={onClose}>
      <div className="info-dialog-content">
        <div className="info-dialog-body" dangerouslySetInnerHTML={{ __html: aboutHtml }} />
        <div className="dialog-buttons">
          <button type="button" onClick={onClose}>
            閉じる
          </button>
        </div>
      </div>
    </Overlay>
  );
}
