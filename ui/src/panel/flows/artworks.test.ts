import { describe, expect, it, vi } from 'vitest';
import { fakeBackend, HARBOUR, MARKET, refusal, take, type FakeScript } from '../../../tests/support/panelBackend';
import { createPanel } from '../app';

async function home(script: Partial<FakeScript> = {}) {
  const fake = fakeBackend(script);
  const panel = createPanel(fake.backend);
  panel.connect();
  await vi.waitFor(() => expect(panel.library.get().loaded).toBe(true));
  return { fake, panel };
}

describe('the library', () => {
  it('selects the artwork worked on last, and keeps a selection that is still listed', async () => {
    const { fake, panel } = await home({ takes: [take(MARKET, Date.parse('2026-12-10T00:00:00Z'))] });
    expect(panel.nav.get().selectedId).toBe(MARKET);
    expect(panel.ordered().map((a) => a.id)).toEqual([MARKET, HARBOUR]);
    panel.nav.select(HARBOUR);
    await panel.loadLibrary();
    expect(panel.nav.get().selectedId).toBe(HARBOUR);
    fake.failures.fetch_library = new Error('offline');
    await panel.loadLibrary();
    expect(panel.nav.get().error).toBe('The library could not be opened.');
  });
});

describe('artworks', () => {
  it('create ignores a blank title, then makes the artwork and opens it', async () => {
    const { fake, panel } = await home();
    panel.openNew();
    panel.dialogs.setNewTitle('   ');
    await panel.create();
    expect(fake.called('create_artwork')).toHaveLength(0);
    panel.dialogs.setNewTitle(' Tide pools ');
    await panel.create();
    expect(fake.called('create_artwork')[0]?.args).toEqual(['token', 'Tide pools']);
    const made = panel.library.get().artworks[0]!;
    expect(made.title).toBe('Tide pools');
    expect(panel.dialogs.get()).toMatchObject({ newOpen: false, newTitle: '' });
    expect(panel.nav.get().mode).toEqual({ name: 'takes', artworkId: made.id, title: 'Tide pools' });
  });

  it.each([
    ['create', 'create_artwork', 'The artwork could not be created.'],
    ['rename', 'rename_artwork', 'The title could not be saved.'],
    ['trash', 'trash_artwork', 'The artwork could not be moved to trash.'],
  ])('a failed %s shows its sentence and changes nothing', async (action, command, text) => {
    const { fake, panel } = await home();
    const before = panel.library.get().artworks;
    fake.failures[command] = new Error('');
    const harbour = before.find((a) => a.id === HARBOUR)!;
    if (action === 'create') {
      panel.dialogs.setNewTitle('Tide pools');
      await panel.create();
    } else if (action === 'rename') {
      await panel.rename(harbour, 'Harbour at dawn');
    } else {
      panel.openTrash(HARBOUR);
      await panel.confirmTrash();
    }
    expect(panel.nav.get().error).toBe(text);
    expect(panel.library.get().artworks).toEqual(before);
    expect(panel.nav.get().busy).toBe(false);
  });

  it('rename keeps the title the web application kept; an unchanged title sends nothing', async () => {
    const { fake, panel } = await home();
    panel.openArtwork({ id: HARBOUR, title: 'Morning Harbour' });
    const harbour = panel.library.find(HARBOUR)!;
    panel.dialogs.setRenaming(true);
    await panel.rename(harbour, ' Morning Harbour ');
    expect(fake.called('rename_artwork')).toHaveLength(0);
    expect(panel.dialogs.get().renaming).toBe(false);
    await panel.rename(harbour, 'Harbour at dawn');
    expect(panel.library.find(HARBOUR)?.title).toBe('Harbour at dawn');
    expect(panel.nav.get().mode).toMatchObject({ name: 'takes', title: 'Harbour at dawn' });
  });

  it('moving to trash selects the next artwork, and the last one leaves the panel at home', async () => {
    const { panel } = await home();
    panel.openArtwork({ id: HARBOUR, title: 'Morning Harbour' });
    panel.openTrash(HARBOUR);
    await panel.confirmTrash();
    expect(panel.nav.get()).toMatchObject({ selectedId: MARKET, mode: { name: 'takes', artworkId: MARKET } });
    panel.openTrash(MARKET);
    await panel.confirmTrash();
    expect(panel.nav.get()).toMatchObject({ selectedId: null, mode: { name: 'home' } });
  });
});

describe('clips and choices', () => {
  it('reveal shows the newest local clip, or says there is none', async () => {
    const { fake, panel } = await home({ takes: [take(HARBOUR, 1000), take(HARBOUR, 2000)] });
    panel.nav.select(MARKET);
    await panel.reveal();
    expect(panel.nav.get().notice).toBe('No recordings on this computer yet');
    panel.nav.select(HARBOUR);
    await panel.reveal();
    expect(fake.called('reveal_recording')[0]?.args).toEqual([take(HARBOUR, 2000).path]);
    fake.failures.reveal_recording = refusal('failed', 'That recording could not be shown.');
    await panel.reveal('/x.mp4');
    expect(panel.nav.get().error).toBe('That recording could not be shown.');
  });

  it('the quality stays while a recording runs', async () => {
    const { fake, panel } = await home({ remembered: { [HARBOUR]: { app: 'Krita', title: 'harbour.kra' } } });
    panel.chooseQuality('saver');
    expect(fake.script.quality).toBe('saver');
    await panel.record(HARBOUR);
    panel.chooseQuality('normal');
    expect(panel.preferences.get().quality).toBe('saver');
  });
});
