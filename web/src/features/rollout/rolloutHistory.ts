// SPDX-License-Identifier: Apache-2.0
// The last rollouts, newest first, kept in the page's stored record ("historyRollout"): each with
// every machine's outcome. A rollout is written when it starts, as it goes, and when it ends, so a
// reload finds it; one still marked running that the program no longer lists was cut short by
// the program ending, and its machines in flight read "interrupted".
import { changeToolData, isStoredObject, loadToolData, type StoredObject } from '../../lib/toolData';
import { endView, type RolloutView } from './rolloutView';

export const kHistoryLength = 20;

function isView(value: StoredObject): boolean {
  return typeof value.rollout === 'string' && typeof value.startedAt === 'string' && isStoredObject(value.machines);
}

// The history with `view` put first, in place of the entry of the same rollout.
export function withEntry(history: readonly RolloutView[], view: RolloutView): RolloutView[] {
  const rest = history.filter((entry) => !sameRollout(entry, view));
  return [view, ...rest].slice(0, kHistoryLength);
}

export function sameRollout(a: RolloutView, b: RolloutView): boolean {
  return a.rollout === b.rollout && a.startedAt === b.startedAt;
}

// Entries still running that are not among `running` (rollout ids the program lists) ended with
// the program.
export function settleHistory(history: readonly RolloutView[], running: readonly string[]): RolloutView[] {
  return history.map((entry) => (entry.ended || running.includes(entry.rollout) ? entry : endView(entry)));
}

export async function loadHistory(): Promise<RolloutView[]> {
  const data = await loadToolData();
  return (data.historyRollout ?? []).filter(isView) as unknown as RolloutView[];
}

export async function saveEntry(view: RolloutView): Promise<RolloutView[]> {
  const saved = await changeToolData((data) => {
    const history = ((data.historyRollout ?? []).filter(isView) as unknown as RolloutView[]);
    return { historyRollout: withEntry(history, view) as unknown as StoredObject[] };
  });
  return (saved.historyRollout ?? []) as unknown as RolloutView[];
}

export async function saveHistory(history: readonly RolloutView[]): Promise<void> {
  await changeToolData(() => ({ historyRollout: history as unknown as StoredObject[] }));
}
