// The drawn placeholder picture of an artwork, redrawn at the next frame
// whenever its box changes size.

import { useEffect, useRef } from 'react';
import { drawHaze } from './haze';

export function Haze({ seed, className }: { seed: string; className?: string }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const element = canvas.current;
    if (!element) return;
    let frame = 0;
    let drawn = '';
    const redraw = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        const ratio = Math.min(2, window.devicePixelRatio || 1);
        const box = element.getBoundingClientRect();
        const width = Math.round(box.width * ratio);
        const height = Math.round(box.height * ratio);
        const key = `${seed}:${width}x${height}`;
        if (width === 0 || height === 0 || key === drawn) return;
        drawn = key;
        drawHaze(element, seed, width, height);
      });
    };
    const observer = new ResizeObserver(redraw);
    observer.observe(element);
    redraw();
    return () => {
      observer.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [seed]);
  return <canvas ref={canvas} className={className} aria-hidden="true" />;
}
