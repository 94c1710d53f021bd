import { describe, expect, it, vi } from 'vitest';
import { fakeBackend, type FakeScript } from '../../tests/support/panelBackend';
import { createPanel } from './app';
import { waitingStampsText } from './rules';

function started(script: Partial<FakeScript> = {}) {
  const fake = fakeBackend({ inShell: true, ...script });
  const panel = createPanel(fake.backend);
  panel.connect();
  return { fake, panel };
}

describe('trusted time-stamps', () => {
  it('the stored choice reaches the backend at every start, off unless the person turned them on', async () => {
    const off = started({ authority: 'tsa.example' });
    await vi.waitFor(() => expect(off.panel.preferences.get().timeStamps?.authority).toBe('tsa.example'));
    expect(off.fake.called('set_time_stamps').map((c) => c.args)).toEqual([[false]]);

    const on = started({ authority: 'tsa.example', timeStamps: true });
    await vi.waitFor(() => expect(on.panel.preferences.get().timeStamps?.on).toBe(true));
    expect(on.fake.called('set_time_stamps').map((c) => c.args)).toEqual([[true]]);
  });

  it('the switch keeps the choice and tells the backend', async () => {
    const { fake, panel } = started({ authority: 'tsa.example' });
    await panel.preferences.setTimeStamps(true);
    expect(fake.script.timeStamps).toBe(true);
    expect(panel.preferences.get().timeStamps?.on).toBe(true);
    fake.failures.set_time_stamps = new Error('gone');
    await panel.preferences.setTimeStamps(false);
    expect(fake.script.timeStamps).toBe(false);
    expect(panel.preferences.get().timeStamps?.on).toBe(true);
  });

  it('a build without an authority never has them on', async () => {
    const { panel } = started({ authority: null, timeStamps: true });
    await vi.waitFor(() => expect(panel.preferences.get().timeStamps).not.toBeNull());
    expect(panel.preferences.get().timeStamps).toEqual({ authority: null, on: false, waiting: 0 });
  });

  it('says how many are still to come', () => {
    expect(waitingStampsText(1, true)).toBe('1 time-stamp is still to come. Brivon asks again when it next starts.');
    expect(waitingStampsText(3, false)).toBe(
      '3 time-stamps are still to come. Brivon asks for them once time-stamps are on.',
    );
  });
});
