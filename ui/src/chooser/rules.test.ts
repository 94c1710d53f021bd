import { describe, expect, it } from 'vitest';
import { isArtProgram } from './catalogue';
import { defaultChoice, fitsArtPattern, isRemembered, rememberedMatch, windowOrder } from './rules';

const w = (id: number, app: string, title = '') => ({ id, app, title });

describe('window rules', () => {
  it.each([
    ['Paint Tool SAI', true],
    ['PaintTool SAI', true],
    ['Paint  Tool', false],
    ['GNU Image Manipulation Program', false],
    ['gimp-2.10', true],
    ['xterm', false],
  ])('%j fits the art pattern: %s', (app, fits) => {
    expect(fitsArtPattern(app)).toBe(fits);
  });

  it('puts an art application first and picks it by default', () => {
    const windows = [w(1, 'xterm'), w(2, 'Krita', 'a.kra')];
    expect(windowOrder(windows, null).map((x) => x.id)).toEqual([2, 1]);
    expect(defaultChoice(windows, null)).toBe(2);
    expect(defaultChoice([], null)).toBeNull();
    expect(defaultChoice([w(7, 'xterm')], null)).toBe(7);
  });

  it('matches no window when two of the remembered application have other titles', () => {
    const windows = [w(1, 'Krita', 'a.kra'), w(2, 'Krita', 'b.kra')];
    const remembered = { app: 'Krita', title: 'c.kra' };
    expect(rememberedMatch(windows, remembered)).toBeNull();
    expect(defaultChoice(windows, remembered)).toBe(1);
  });

  it('takes the only window of the remembered application, without a pin or the first rank', () => {
    const windows = [w(1, 'xterm'), w(2, 'Inkscape', 'x.svg'), w(3, 'Krita', 'other.kra')];
    const remembered = { app: 'Krita', title: 'c.kra' };
    expect(rememberedMatch(windows, remembered)?.id).toBe(3);
    expect(defaultChoice(windows, remembered)).toBe(3);
    expect(isRemembered(windows[2]!, remembered)).toBe(false);
    expect(windowOrder(windows, remembered).map((x) => x.id)).toEqual([2, 3, 1]);
  });

  it('ranks the remembered window first', () => {
    const windows = [w(1, 'Krita', 'a.kra'), w(2, 'xterm'), w(3, 'Notes', 'todo')];
    expect(windowOrder(windows, { app: 'Notes', title: 'todo' }).map((x) => x.id)).toEqual([3, 1, 2]);
  });
});

describe('the art-program test', () => {
  it.each([
    ['  Krita ', true],
    ['BLENDER', true],
    ['Clip Studio Paint', true],
    ['Figma', false],
    ['Krita 5.2', false],
    ['xterm', false],
  ])('%s: %s', (name, expected) => expect(isArtProgram(name)).toBe(expected));
});
