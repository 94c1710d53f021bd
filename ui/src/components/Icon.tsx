// Line icons drawn on a 20-unit grid with round joins.

const PATHS = {
  search: 'M9 15.5a6.5 6.5 0 1 0 0-13 6.5 6.5 0 0 0 0 13ZM13.8 13.8 17.5 17.5',
  plus: 'M10 4.5v11M4.5 10h11',
  eye: 'M1.8 10S4.8 4.5 10 4.5 18.2 10 18.2 10 15.2 15.5 10 15.5 1.8 10 1.8 10ZM10 12.6a2.6 2.6 0 1 0 0-5.2 2.6 2.6 0 0 0 0 5.2Z',
  eyeOff:
    'M3 3l14 14M8.2 5c.6-.3 1.2-.5 1.8-.5 5.2 0 8.2 5.5 8.2 5.5a15 15 0 0 1-2.3 2.9M5.3 6.6A14 14 0 0 0 1.8 10s3 5.5 8.2 5.5c1.3 0 2.5-.3 3.5-.9M8.2 8.3a2.6 2.6 0 0 0 3.5 3.5',
  settings:
    'M10 12.5a2.5 2.5 0 1 0 0-5 2.5 2.5 0 0 0 0 5ZM16.2 12.3l1.3 1-1.6 2.8-1.6-.5a6.5 6.5 0 0 1-1.8 1l-.3 1.7H8.8l-.3-1.7a6.5 6.5 0 0 1-1.8-1l-1.6.5-1.6-2.8 1.3-1a6.6 6.6 0 0 1 0-2.1l-1.3-1 1.6-2.8 1.6.5a6.5 6.5 0 0 1 1.8-1l.3-1.7h3.4l.3 1.7a6.5 6.5 0 0 1 1.8 1l1.6-.5 1.6 2.8-1.3 1a6.6 6.6 0 0 1 0 2.1Z',
  external: 'M11.5 3.5h5v5M16.5 3.5 9 11M14 11.5V16a.5.5 0 0 1-.5.5h-9A.5.5 0 0 1 4 16V7a.5.5 0 0 1 .5-.5H9',
  window: 'M3 4.5h14a.5.5 0 0 1 .5.5v10a.5.5 0 0 1-.5.5H3a.5.5 0 0 1-.5-.5V5a.5.5 0 0 1 .5-.5ZM2.5 7.5h15',
  back: 'M12.5 4.5 7 10l5.5 5.5',
  check: 'M4.5 10.5 8 14l7.5-8',
  refresh: 'M16 10a6 6 0 1 1-1.8-4.3M16 3.5v3.2h-3.2',
  logout: 'M8 16.5H4.5a1 1 0 0 1-1-1v-11a1 1 0 0 1 1-1H8M13 14l4-4-4-4M17 10H8',
  more: 'M4.5 10h.01M10 10h.01M15.5 10h.01',
  warn: 'M10 3.2 17.6 16.5H2.4L10 3.2ZM10 8.2v3.6M10 14.2h.01',
  cloudUp: 'M6 15.5H5a3.5 3.5 0 0 1-.4-7 5 5 0 0 1 9.7-1A3.8 3.8 0 0 1 15 15.5h-1M10 16.5v-6M7.8 12.5 10 10.3l2.2 2.2',
  cloudOk: 'M6 15.5H5a3.5 3.5 0 0 1-.4-7 5 5 0 0 1 9.7-1A3.8 3.8 0 0 1 15 15.5H6ZM7.6 12l1.7 1.7 3.2-3.4',
  pause: 'M7.5 5v10M12.5 5v10',
  play: 'M6.5 4.5v11l9-5.5-9-5.5Z',
  export: 'M10 12.5V3M6.2 6.8 10 3l3.8 3.8M4 11.5V16a.5.5 0 0 0 .5.5h11a.5.5 0 0 0 .5-.5v-4.5',
  stop: 'M5.5 5.5h9v9h-9z',
  trash: 'M3.5 5.5h13M8 5.5V4h4v1.5M5 5.5l.8 11h8.4l.8-11M8.3 8.5v5.5M11.7 8.5v5.5',
  folder: 'M2.8 5.5a1 1 0 0 1 1-1h3.8l1.6 1.8h7a1 1 0 0 1 1 1v8.2a1 1 0 0 1-1 1H3.8a1 1 0 0 1-1-1V5.5Z',
  close: 'M5 5l10 10M15 5 5 15',
  chevron: 'M5.5 8 10 12.5 14.5 8',
  pencil: 'M12.8 4.2l3 3L7.5 15.5 4 16l.5-3.5 8.3-8.3ZM11 6l3 3',
} as const;

export type IconName = keyof typeof PATHS;

export function Icon({ name, size = 18 }: { name: IconName; size?: number }) {
  return (
    <svg
      className="icon"
      width={size}
      height={size}
      viewBox="0 0 20 20"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      <path d={PATHS[name]} />
    </svg>
  );
}
