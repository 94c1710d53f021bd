import { describe, expect, it } from 'vitest';
import catalogue from './art-apps.json';
import { catalogueName, isArtProgram } from './catalogue';
import { defaultChoice, fitsArtPattern, isArtApplication, isRemembered, rememberedMatch, windowOrder } from './rules';

const w = (id: number, app: string, title = '') => ({ id, app, title });

describe('window rules', () => {
  it.each([
    ['Paint Tool SAI', true],
    ['PaintTool SAI', true],
    ['Paint  Tool', false],
    ['GNU Image Manipulation Program', true],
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

  // The names Debian's desktop entries give these programs (the window
  // list names a window after its program's desktop entry), and names of
  // programs Debian does not package, as their own entries give them.
  it.each([
    ['MyPaint', true],
    ['Krita', true],
    ['GNU Image Manipulation Program', true],
    ['Inkscape', true],
    ['Blender', true],
    ['Pencil2D', true],
    ['Synfig Studio', true],
    ['OpenToonz', true],
    ['Aseprite', true],
    ['Drawpile', true],
    // Photo software is suggested only when asked for: not first.
    ['Darktable', false],
    ['XTerm', false],
    ['xclock', false],
  ])('%s is an art application: %s', (app, art) => expect(isArtApplication(app)).toBe(art));

  it('puts every art application before the rest and picks the first of them, the remembered window aside', () => {
    const windows = [w(1, 'XTerm', 'artist@studio: ~'), w(2, 'xclock'), w(3, 'MyPaint', 'Untitled'), w(4, 'Pencil2D')];
    expect(windowOrder(windows, null).map((x) => x.id)).toEqual([3, 4, 1, 2]);
    expect(defaultChoice(windows, null)).toBe(3);
    // The window this artwork was recorded from, when it is open, stays the pick.
    const remembered = { app: 'XTerm', title: 'artist@studio: ~' };
    expect(defaultChoice(windows, remembered)).toBe(1);
    expect(windowOrder(windows, remembered).map((x) => x.id)).toEqual([1, 3, 4, 2]);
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

// Names as the desktop entries of Debian's packages give them (Name=), which
// is what the window list reports on Linux.
describe('desktop-entry names', () => {
  it.each([
    ['GNU Image Manipulation Program', 'GIMP', true, true],
    ['Krita', 'Krita', true, true],
    ['Inkscape', 'Inkscape', true, true],
    ['Blender', 'Blender', true, true],
    ['MyPaint', 'MyPaint', true, false],
    ['Pencil2D Animation', 'Pencil2D', true, false],
    ['Synfig Studio', 'Synfig Studio', true, false],
    ['OpenToonz', 'OpenToonz', true, true],
    ['Drawpile', 'Drawpile', true, false],
    ['Aseprite', 'Aseprite', true, true],
    ['darktable', 'darktable', false, false],
    ['Godot Engine', 'Godot Engine', false, false],
    ['Scribus', 'Scribus', false, false],
    ['Firefox ESR', 'Firefox ESR', false, false],
  ])('%s is %s (art program %s, art pattern %s)', (name, canonical, art, pattern) => {
    expect(catalogueName(name)).toBe(canonical);
    expect(isArtProgram(name)).toBe(art);
    expect(fitsArtPattern(name)).toBe(pattern);
  });
});

describe('the catalogue', () => {
  const apps = catalogue.apps;
  it('holds 97 applications, 63 core and 34 adjacent, with unique ids in nine categories', () => {
    expect(apps).toHaveLength(97);
    expect(apps.filter((app) => app.tier === 'core')).toHaveLength(63);
    expect(apps.filter((app) => app.tier === 'adjacent')).toHaveLength(34);
    expect(new Set(apps.map((app) => app.id)).size).toBe(97);
    for (const app of apps) {
      expect(catalogue.categories).toContain(app.category);
      expect(app.id).toMatch(/^[a-z0-9]+(-[a-z0-9]+)*$/);
    }
    expect(apps.filter((app) => app.windows.length === 0)).toHaveLength(11);
  });

  it('keeps the rows other builds rely on', () => {
    const row = (id: string) => apps.find((app) => app.id === id);
    expect(row('gimp')).toMatchObject({ name: 'GIMP', category: 'painting', tier: 'core', windows: ['gimp-*.exe'] });
    expect(row('paint-tool-sai')).toMatchObject({ name: 'PaintTool SAI', windows: ['sai.exe', 'sai2.exe'] });
    expect(row('houdini')?.windows).toEqual(['houdinifx.exe', 'houdinicore.exe', 'houdini.exe', 'hindie.exe']);
    expect(row('figma')).toMatchObject({ category: 'design', tier: 'adjacent' });
  });
});
