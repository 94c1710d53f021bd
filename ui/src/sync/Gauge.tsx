// The activity gauge over the artwork's view: what the backend is doing for
// it (saving, reading, building the upload copy, uploading), how far, and
// the time left. Redrawn on the page's beat while shown.

import { useEffect, useState } from 'react';
import type { Activity } from '../recording/activity';
import { onBeat } from '../state/beat';
import { gaugeView } from './gauge';
import './Gauge.css';

export function Gauge({ activity }: { activity: Activity }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => onBeat(() => setNow(Date.now())), []);
  const view = gaugeView(activity, now);
  return (
    <div className="gauge" role="status" aria-label={view.label}>
      <span className="gauge-main">{view.main}</span>
      <span className="gauge-percent">{view.percent}%</span>
      <span className="gauge-track" aria-hidden="true">
        <span className="gauge-fill" style={{ width: `${view.percent}%` }} />
      </span>
      <span className="gauge-time">{view.time}</span>
      {view.note && <span className="gauge-note">{view.note}</span>}
    </div>
  );
}
