// SPDX-License-Identifier: Apache-2.0
// A staged firmware rollout as the page sees it: built from the backend's messages on
// /ws/wsRollout (the whole state first, then only the machines that changed), and what the page
// makes of it: the request, the progress figures, the outcome once the socket closed, the CSV.
import { csvCell } from '../devices/devicesCsv';

export const kMachineStates = ['queued', 'sending', 'rebooting', 'verifying', 'updated', 'failed', 'skipped'] as const;
// What a machine in flight shows when the program ended before its verdict.
export const kInterrupted = 'interrupted';
export type MachineState = (typeof kMachineStates)[number] | typeof kInterrupted;
export type Phase = 'pilot' | 'waiting' | 'batches' | 'paused' | 'stopped' | 'done';

export interface MachineOutcome {
  state: MachineState | string;
  reason: string;
}

export interface RolloutView {
  rollout: string;
  phase: Phase | string;
  firmware: string;
  fileName: string;
  startedAt: string;
  machines: Record<string, MachineOutcome>;
  // The socket closed: the rollout ended, or the program did.
  ended: boolean;
}

export interface RolloutPlanFields {
  pilot: number;
  batch: number;
  maxOffline: number;
  pauseSeconds: number;
  comeBackMinutes: number;
  stopAfterFailures: number;
  autoContinue: boolean;
  expectIdentity: string;
}

export const kDefaultPlan: RolloutPlanFields = {
  pilot: 5,
  batch: 25,
  maxOffline: 25,
  pauseSeconds: 0,
  comeBackMinutes: 20,
  stopAfterFailures: 3,
  autoContinue: false,
  expectIdentity: '',
};

export function rolloutRequest(
  firmware: string,
  ips: readonly string[],
  keepSettings: boolean,
  plan: RolloutPlanFields,
  credentials: { username: string; password: string },
): object {
  return {
    firmware,
    ips,
    keepSettings,
    plan: {
      pilot: plan.pilot,
      batch: plan.batch,
      maxOffline: plan.maxOffline,
      pauseSeconds: plan.pauseSeconds,
      comeBackSeconds: Math.round(plan.comeBackMinutes * 60),
      stopAfterFailures: plan.stopAfterFailures,
      autoContinue: plan.autoContinue,
    },
    expectIdentity: plan.expectIdentity.trim() === '' ? null : plan.expectIdentity.trim(),
    username: credentials.username,
    password: credentials.password,
  };
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

// The data of a rollout message; undefined for anything else (a failure envelope, say).
export function rolloutData(reply: unknown): Record<string, unknown> | undefined {
  if (!isObject(reply) || reply.code !== 200 || !isObject(reply.data)) return undefined;
  return typeof reply.data.rollout === 'string' ? reply.data : undefined;
}

// The view after one message: its phase, and the machines it names over those already known.
export function applyMessage(view: RolloutView, data: Record<string, unknown>): RolloutView {
  const machines = { ...view.machines };
  if (isObject(data.machines)) {
    for (const [ip, outcome] of Object.entries(data.machines)) {
      if (isObject(outcome)) machines[ip] = { state: String(outcome.state ?? ''), reason: String(outcome.reason ?? '') };
    }
  }
  return {
    ...view,
    rollout: String(data.rollout),
    phase: typeof data.phase === 'string' ? data.phase : view.phase,
    firmware: typeof data.firmware === 'string' ? data.firmware : view.firmware,
    machines,
  };
}

const kInFlight: readonly string[] = ['sending', 'rebooting', 'verifying'];

// The view once its socket closed: machines still in flight, and machines still queued in a
// rollout that never reached its end, were cut short by the program ending.
export function endView(view: RolloutView): RolloutView {
  const finished = view.phase === 'done' || view.phase === 'stopped';
  const machines = Object.fromEntries(
    Object.entries(view.machines).map(([ip, outcome]) =>
      kInFlight.includes(outcome.state) || (!finished && outcome.state === 'queued')
        ? [ip, { state: kInterrupted, reason: `was ${outcome.state} when the program ended` }]
        : [ip, outcome],
    ),
  );
  const interrupted = Object.values(machines).some((m) => m.state === kInterrupted);
  return { ...view, machines, ended: true, phase: interrupted && !finished ? kInterrupted : view.phase };
}

export interface Progress {
  total: number;
  updated: number;
  failed: number;
  skipped: number;
  inFlight: number;
  remaining: number;
}

export function progressOf(view: RolloutView): Progress {
  const states = Object.values(view.machines).map((m) => m.state);
  const count = (state: string) => states.filter((s) => s === state).length;
  const inFlight = states.filter((s) => kInFlight.includes(s)).length;
  return {
    total: states.length,
    updated: count('updated'),
    failed: count('failed'),
    skipped: count('skipped'),
    inFlight,
    remaining: count('queued') + inFlight,
  };
}

// Which controls make sense in a phase.
export function controlsFor(view: RolloutView): { continue: boolean; pause: boolean; resume: boolean; stop: boolean } {
  const live = !view.ended && view.phase !== 'done' && view.phase !== 'stopped';
  return {
    continue: live && view.phase === 'waiting',
    pause: live && view.phase !== 'paused',
    resume: live && view.phase === 'paused',
    stop: live,
  };
}

// One line per machine, in address order of the rollout's message: "ip,state,reason".
export function rolloutCsv(view: RolloutView): string {
  const lines = ['ip,state,reason'];
  for (const [ip, outcome] of Object.entries(view.machines)) {
    lines.push([ip, outcome.state, outcome.reason].map(csvCell).join(','));
  }
  return `${lines.join('\r\n')}\r\n`;
}
