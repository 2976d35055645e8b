// SPDX-License-Identifier: Apache-2.0
// The curtailment event the page follows: its id, phase, counts and each machine's state and
// reason. The backend sends the whole event first and then only what changed; every message is
// merged in here, and the Status column and the Operation tab read it.
import { create } from 'zustand';

export interface CurtailMachine {
  state: string;
  reason: string;
}

export const kCountNames = [
  ['own', 'Own'],
  ['alreadyOff', 'Already off'],
  ['asleep', 'Asleep'],
  ['hashing', 'Hashing'],
  ['unreachable', 'Unreachable'],
  ['resleeps', 'Re-slept'],
  ['resumed', 'Resumed'],
  ['didNotResume', 'Did not resume'],
] as const;
export type CurtailCounts = Partial<Record<(typeof kCountNames)[number][0], number>>;

export interface CurtailView {
  event: string | null;
  phase: string | null;
  counts: CurtailCounts;
  machines: Record<string, CurtailMachine>;
  // The page's socket to the event is open.
  connected: boolean;
}

export const kNoCurtailment: CurtailView = { event: null, phase: null, counts: {}, machines: {}, connected: false };

export const useCurtailState = create<CurtailView>()(() => kNoCurtailment);

// The phases after which nothing changes any more.
export function ended(phase: string | null): boolean {
  return phase === 'done' || phase === 'stopped';
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// The event's part of one message: {"event", "phase", "counts", "machines"}, the machines being
// the changes since the last message. Another event's message starts the view afresh.
export function mergeCurtailData(view: CurtailView, data: unknown): CurtailView {
  if (!isRecord(data) || typeof data.event !== 'string') return view;
  const fresh = data.event !== view.event;
  const machines = fresh ? {} : { ...view.machines };
  if (isRecord(data.machines)) {
    for (const [ip, change] of Object.entries(data.machines)) {
      if (isRecord(change)) machines[ip] = { state: String(change.state ?? ''), reason: String(change.reason ?? '') };
    }
  }
  return {
    ...view,
    event: data.event,
    phase: typeof data.phase === 'string' ? data.phase : fresh ? null : view.phase,
    counts: isRecord(data.counts) ? (data.counts as CurtailCounts) : fresh ? {} : view.counts,
    machines,
  };
}
