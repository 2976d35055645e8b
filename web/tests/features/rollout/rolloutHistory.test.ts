// SPDX-License-Identifier: Apache-2.0
// The history of rollouts in the page's stored record.
import { describe, expect, it } from 'vitest';

import { kHistoryLength, loadHistory, saveEntry, settleHistory, withEntry } from '../../../src/features/rollout/rolloutHistory';
import type { RolloutView } from '../../../src/features/rollout/rolloutView';

const entry = (rollout: string, state = 'updated', ended = true): RolloutView => ({
  rollout,
  phase: ended ? 'done' : 'batches',
  firmware: '1',
  fileName: 'fw.bin',
  startedAt: `2026-12-18T10:00:${rollout.padStart(2, '0')}.000Z`,
  machines: { '10.0.0.1': { state, reason: '' } },
  ended,
});

describe('rollout history', () => {
  it('keeps the newest first, one entry per rollout, and the last 20 only', () => {
    let history: RolloutView[] = [];
    for (let i = 1; i <= 25; ++i) history = withEntry(history, entry(String(i)));
    history = withEntry(history, { ...entry('24'), phase: 'stopped' });
    expect(history).toHaveLength(kHistoryLength);
    expect(history.map((h) => h.rollout).slice(0, 3)).toEqual(['24', '25', '23']);
    expect(history[0].phase).toBe('stopped');
  });

  it('marks a running entry that the program no longer runs as interrupted', () => {
    const history = [entry('1', 'rebooting', false), entry('2', 'sending', false), entry('3')];
    const settled = settleHistory(history, ['2']);
    expect(settled[0].machines['10.0.0.1'].state).toBe('interrupted');
    expect(settled[0].ended).toBe(true);
    expect(settled[1]).toBe(history[1]);
    expect(settled[2]).toBe(history[2]);
  });

  it('survives in the stored record', async () => {
    await saveEntry(entry('1', 'sending', false));
    await saveEntry(entry('1'));
    await saveEntry(entry('2'));
    const history = await loadHistory();
    expect(history.map((h) => [h.rollout, h.machines['10.0.0.1'].state])).toEqual([
      ['2', 'updated'],
      ['1', 'updated'],
    ]);
  });
});
