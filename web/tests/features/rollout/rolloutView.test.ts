// SPDX-License-Identifier: Apache-2.0
// How the page builds a rollout from its messages, and what it makes of one that ended.
import { describe, expect, it } from 'vitest';

import {
  applyMessage,
  controlsFor,
  endView,
  kDefaultPlan,
  progressOf,
  rolloutCsv,
  rolloutData,
  rolloutRequest,
  type RolloutView,
} from '../../../src/features/rollout/rolloutView';

const start: RolloutView = {
  rollout: '',
  phase: 'pilot',
  firmware: '',
  fileName: 'fw.bin',
  startedAt: '2026-12-18T10:00:00.000Z',
  machines: {},
  ended: false,
};

const message = (phase: string, machines: Record<string, [string, string]>) => ({
  code: 200,
  message: 'OK',
  data: {
    rollout: '4',
    phase,
    firmware: '2',
    counts: {},
    machines: Object.fromEntries(Object.entries(machines).map(([ip, [state, reason]]) => [ip, { state, reason }])),
  },
});

function viewOf(...messages: unknown[]): RolloutView {
  return messages.reduce<RolloutView>((view, m) => applyMessage(view, rolloutData(m)!), start);
}

describe('rollout view', () => {
  it('takes the whole state first, then only the machines that changed', () => {
    const view = viewOf(
      message('pilot', { '10.0.0.1': ['queued', ''], '10.0.0.2': ['queued', ''], '10.0.0.3': ['queued', ''] }),
      message('pilot', { '10.0.0.1': ['sending', ''] }),
      message('waiting', { '10.0.0.1': ['updated', ''], '10.0.0.2': ['failed', 'not hashing after 5 min'] }),
    );
    expect(view.rollout).toBe('4');
    expect(view.phase).toBe('waiting');
    expect(view.machines['10.0.0.3']).toEqual({ state: 'queued', reason: '' });
    expect(progressOf(view)).toEqual({ total: 3, updated: 1, failed: 1, skipped: 0, inFlight: 0, remaining: 1 });
    expect(controlsFor(view)).toEqual({ continue: true, pause: true, resume: false, stop: true });
  });

  it('ignores what is not a rollout message', () => {
    expect(rolloutData({ code: 500, data: 'no such firmware: 9', message: 'ERROR' })).toBeUndefined();
    expect(rolloutData('text')).toBeUndefined();
  });

  const endings: [string, string, Record<string, [string, string]>, string, string][] = [
    ['the rollout finished', 'done', { '10.0.0.1': ['updated', ''] }, 'done', 'updated'],
    ['the rollout stopped with a machine skipped', 'stopped', { '10.0.0.1': ['skipped', 'rollout stopped'] }, 'stopped', 'skipped'],
    ['the program ended mid-transfer', 'batches', { '10.0.0.1': ['sending', ''] }, 'interrupted', 'interrupted'],
    ['the program ended with machines queued', 'waiting', { '10.0.0.1': ['queued', ''] }, 'interrupted', 'interrupted'],
  ];
  it.each(endings)('when the socket closes after %s', (_, phase, machines, endPhase, state) => {
    const ended = endView(viewOf(message(phase, machines)));
    expect(ended.ended).toBe(true);
    expect(ended.phase).toBe(endPhase);
    expect(ended.machines['10.0.0.1'].state).toBe(state);
    expect(controlsFor(ended)).toEqual({ continue: false, pause: false, resume: false, stop: false });
  });

  it('writes one CSV line per machine, quoting and neutralising machine texts', () => {
    const view = viewOf(message('done', { '10.0.0.1': ['updated', ''], '10.0.0.2': ['failed', '=refused: "bad", image'] }));
    expect(rolloutCsv(view)).toBe('ip,state,reason\r\n10.0.0.1,updated,\r\n10.0.0.2,failed,"\'=refused: ""bad"", image"\r\n');
  });

  it('builds the request from the plan fields, with the defaults the operator starts from', () => {
    expect(kDefaultPlan).toMatchObject({ pilot: 5, batch: 25, maxOffline: 25, stopAfterFailures: 3 });
    expect(rolloutRequest('2', ['10.0.0.1'], true, { ...kDefaultPlan, expectIdentity: '  ' }, { username: 'admin', password: 'x' })).toEqual({
      firmware: '2',
      ips: ['10.0.0.1'],
      keepSettings: true,
      plan: { pilot: 5, batch: 25, maxOffline: 25, pauseSeconds: 0, comeBackSeconds: 1200, stopAfterFailures: 3, autoContinue: false },
      expectIdentity: null,
      username: 'admin',
      password: 'x',
    });
  });
});
