// The brand mark: the program's own icon, drawn once for the desktop, the
// tray and this page alike.

import markUrl from '../../../packaging/icons/scalable/art.brivon.recorder.svg?url';
import './Brand.css';

export function BrandMark({ size = 28 }: { size?: number }) {
  return <img className="brand-mark" src={markUrl} width={size} height={size} alt="" draggable={false} />;
}

export function Brand({ size = 28, word = true }: { size?: number; word?: boolean }) {
  return (
    <span className="brand">
      <BrandMark size={size} />
      {word && <span className="brand-word">Brivon</span>}
    </span>
  );
}
