// A small pop-up menu: Arrow keys, Home and End move among its items;
// Escape and Tab close it; a mouse press outside closes it.

import { useEffect, useRef, type ReactNode } from 'react';
import './Menu.css';

interface Props {
  label: string;
  onClose: (refocus: boolean) => void;
  className?: string;
  // Close on any click, inside included (the More menu), or only outside.
  closeOnAnyClick?: boolean;
  children: ReactNode;
}

export function Menu({ label, onClose, className, closeOnAnyClick, children }: Props) {
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    box.current?.querySelector<HTMLElement>('[role^="menuitem"]:not([disabled])')?.focus();
    const press = (event: MouseEvent) => {
      if (box.current?.contains(event.target as Node)) return;
      if ((event.target as Element | null)?.closest?.('[data-menu-opener]')) return;
      close.current(false);
    };
    const click = (event: MouseEvent) => {
      if (closeOnAnyClick && box.current?.contains(event.target as Node)) close.current(false);
    };
    document.addEventListener('mousedown', press, true);
    document.addEventListener('click', click);
    return () => {
      document.removeEventListener('mousedown', press, true);
      document.removeEventListener('click', click);
    };
  }, [closeOnAnyClick]);

  function keys(event: React.KeyboardEvent) {
    const items = [...(box.current?.querySelectorAll<HTMLElement>('[role^="menuitem"]:not([disabled])') ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const move = (index: number) => {
      event.preventDefault();
      items[(index + items.length) % items.length]?.focus();
    };
    switch (event.key) {
      case 'ArrowDown':
      case 'ArrowRight':
        return move(at + 1);
      case 'ArrowUp':
      case 'ArrowLeft':
        return move(at < 0 ? items.length - 1 : at - 1);
      case 'Home':
        return move(0);
      case 'End':
        return move(items.length - 1);
      case 'Escape':
        event.preventDefault();
        event.stopPropagation();
        return close.current(true);
      case 'Tab':
        return close.current(false);
    }
  }

  return (
    <div ref={box} className={`menu ${className ?? ''}`} role="menu" aria-label={label} onKeyDown={keys}>
      {children}
    </div>
  );
}
