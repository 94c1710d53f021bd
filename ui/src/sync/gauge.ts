// What the activity gauge says: its label, main text, percentage, time left
// and note, from the activity record and the clock.

import type { Activity } from '../recording/activity';
import { clipLength, sizeText } from '../shell/format';

export interface GaugeView {
  label: string;
  main: string;
  percent: number;
  time: string;
  note: string;
}

const ESTIMATING = 'Estimating…';
export const WAITING = 'Waiting for the web application';

export function fractionOf(activity: Pick<Activity, 'done' | 'total'>): number {
  if (!(activity.total > 0)) return 0;
  const f = activity.done / activity.total;
  return Number.isFinite(f) ? Math.min(1, Math.max(0, f)) : 0;
}

// The estimate waits for 8 % and 0.4 s of the phase, then scales the time
// spent so far by what is left.
export function timeLeft(fraction: number, startedAt: number, now: number): string {
  const elapsed = (now - startedAt) / 1000;
  if (fraction < 0.08 || !(elapsed >= 0.4)) return ESTIMATING;
  const r = Math.max(0, Math.round((elapsed * (1 - fraction)) / fraction));
  if (r <= 1) return 'Almost done';
  if (r < 60) return `${r}s left`;
  return `${Math.round(r / 60)} min left`;
}

// Every byte of an upload has left, but the web application has not yet
// answered that it took the clip.
export function awaitingReply(activity: Pick<Activity, 'phase' | 'done' | 'total'>): boolean {
  return activity.phase === 'up' && activity.total > 0 && activity.done >= activity.total;
}

export function gaugeView(activity: Activity, now: number): GaugeView {
  const f = fractionOf(activity);
  const withTotal = activity.total > 0;
  const percent = withTotal ? Math.round(100 * f) : 0;
  const left = () => timeLeft(f, activity.startedAt, now);
  const sizes = () => `${sizeText(activity.done)} of ${sizeText(activity.total)}`;
  const { phase } = activity;
  if (phase === 'save' || phase === 'read') {
    const saving = phase === 'save';
    if (!withTotal) {
      return {
        label: saving ? 'Saving' : 'Reading',
        main: activity.bytes > 0 ? sizeText(activity.bytes) : saving ? 'Closing' : 'Reading',
        percent: 0,
        time: saving ? 'Closing…' : 'Reading…',
        note: '',
      };
    }
    return { label: saving ? 'Saving' : 'Reading', main: sizes(), percent, time: left(), note: '' };
  }
  if (phase === 'lapse') {
    const m = Math.max(1, Math.round(Math.max(0, activity.seconds) / 60));
    const notes = [];
    if (activity.outputSeconds > 0 || activity.bytes > 0)
      notes.push(clipLength(activity.outputSeconds), sizeText(activity.bytes));
    return {
      label: 'Time-lapse',
      main: withTotal ? `${Math.min(m, Math.round(m * f))} of ${m} min` : 'Reading',
      percent,
      time: withTotal ? left() : ESTIMATING,
      note: notes.join(' · '),
    };
  }
  const sent = awaitingReply(activity);
  return {
    label: 'Uploading',
    main: withTotal ? sizes() : sizeText(activity.bytes),
    percent,
    time: sent ? WAITING : withTotal ? left() : ESTIMATING,
    note: '',
  };
}
