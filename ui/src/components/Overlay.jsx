// The dimmed layer under every dialog: a click on it (not on the panel)
// dismisses the dialog.
export default function Overlay({ onDismiss, children }) {
  return (
    <div
      className="dialog-overlay"
      onClick={(event) => {
        if (event.target === event.currentTarget) onDismiss();
      }}
    >
      {children}
    </div>
  );
}
