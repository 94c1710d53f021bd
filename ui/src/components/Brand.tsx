// The brand mark: an aperture with one brush stroke through it.

import './Brand.css';

export function BrandMark({ size = 28 }: { size?: number }) {
  return (
    <svg className="brand-mark" width={size} height={size} viewBox="0 0 32 32" aria-hidden="true" focusable="false">
      <defs>
        <linearGradient id="brand-stroke" x1="0" y1="1" x2="1" y2="0">
          <stop offset="0" stopColor="#ff8a6b" />
          <stop offset="0.55" stopColor="#f4c78a" />
          <stop offset="1" stopColor="#b9c6ff" />
        </linearGradient>
      </defs>
      <circle cx="16" cy="16" r="13.25" fill="none" stroke="rgba(255,255,255,0.85)" strokeWidth="1.5" />
      <path
        d="M8.2 20.6c2.6-.4 4.2-2.6 6-5.2 1.9-2.7 3.9-5.3 8.6-5.4"
        fill="none"
        stroke="url(#brand-stroke)"
        strokeWidth="3.2"
        strokeLinecap="round"
      />
      <circle cx="16" cy="16" r="2" fill="rgba(255,255,255,0.9)" />
    </svg>
  );
}

export function Brand({ size = 28, word = true }: { size?: number; word?: boolean }) {
  return (
    <span className="brand">
      <BrandMark size={size} />
      {word && <span className="brand-word">Brivon</span>}
    </span>
  );
}
