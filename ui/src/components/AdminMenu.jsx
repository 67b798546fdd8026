// The admin menu's three skip switches.
const SWITCHES = [
  ['skipDataCleaning', 'データクリーニングをスキップ'],
  ['skipDataValidation', 'データバリデーションをスキップ'],
  ['skipRedDataCheck', 'レッドデータチェックをスキップ'],
];

export default function AdminMenu({ switches, onChange }) {
  return (
    <div className="admin-menu-content">
      {SWITCHES.map(([key, label]) => (
        <label key={key}>
          <input
            type="checkbox"
            name={key}
            checked={switches[key]}
            onChange={(event) => onChange(key, event.target.checked)}
          />
          {label}
        </label>
      ))}
    </div>
  );
}
