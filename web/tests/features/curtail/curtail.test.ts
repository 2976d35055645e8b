// SPDX-License-Identifier: Apache-2.0
import { beforeEach, describe, expect, it, vi } from 'vitest';

import {
  attachRunning,
  curtailRequest,
  kDefaultCurtailForm,
  startCurtail,
  stopCurtail,
} from '../../../src/features/curtail/curtailJob';
import { kNoCurtailment, mergeCurtailData, useCurtailState } from '../../../src/features/curtail/curtailState';
import { stubWebSocket } from '../../support/fakeWebSocket';

const envelope = (data: unknown) => ({ code: 200, data, message: 'OK' });
const view = () => useCurtailState.getState();

beforeEach(() => useCurtailState.setState(kNoCurtailment));

describe('curtailment request', () => {
  it.each([
    [{ length: 'minutes', minutes: 5 }, { ips: ['10.0.0.1'], minutes: 5, verifySeconds: 120, holdCheckSeconds: 60 }],
    [{ length: 'until', until: '21:30' }, { ips: ['10.0.0.1'], until: '21:30', verifySeconds: 120, holdCheckSeconds: 60 }],
  ] as const)('%j asks for %j', (part, request) => {
    expect(curtailRequest({ ...kDefaultCurtailForm, ...part }, ['10.0.0.1'])).toEqual(request);
  });
});

describe('curtailment messages', () => {
  it('take the whole event first, then merge each change, and start afresh for another event', () => {
    let v = mergeCurtailData(kNoCurtailment, {
      event: '7',
      phase: 'sleeping',
      counts: { own: 2, alreadyOff: 1 },
      machines: { a: { state: 'sleeping', reason: '' }, b: { state: 'sleeping', reason: '' }, c: { state: 'alreadyOff', reason: 'x' } },
    });
    v = mergeCurtailData(v, {
      event: '7',
      phase: 'holding',
      counts: { own: 2, asleep: 1, hashing: 1 },
      machines: { b: { state: 'hashing', reason: 'still hashing 120 s after the sleep command' } },
    });
    expect(v.phase).toBe('holding');
    expect(v.counts).toEqual({ own: 2, asleep: 1, hashing: 1 });
    expect(v.machines).toEqual({
      a: { state: 'sleeping', reason: '' },
      b: { state: 'hashing', reason: 'still hashing 120 s after the sleep command' },
      c: { state: 'alreadyOff', reason: 'x' },
    });
    expect(mergeCurtailData(v, 'garbage')).toBe(v);
    expect(mergeCurtailData(v, { phase: 'done' })).toBe(v);

    const other = mergeCurtailData(v, { event: '8', phase: 'sleeping', machines: { z: { state: 'asleep', reason: '' } } });
    expect(other.machines).toEqual({ z: { state: 'asleep', reason: '' } });
    expect(other.counts).toEqual({});
  });
});

describe('curtailment socket', () => {
  it('sends the request once open, follows the event, sends stop on the same socket', () => {
    const sockets = stubWebSocket();
    startCurtail({ ...kDefaultCurtailForm, minutes: 3 }, ['10.0.0.1', '10.0.0.2']);
    expect(sockets[0].url).toBe(`ws://${window.location.host}/ws/wsCurtail`);
    expect(view().connected).toBe(true);
    sockets[0].open();
    expect(sockets[0].sentJson()).toEqual([
      { ips: ['10.0.0.1', '10.0.0.2'], minutes: 3, verifySeconds: 120, holdCheckSeconds: 60 },
    ]);

    sockets[0].receive(envelope({ event: '1', phase: 'holding', counts: { own: 1 }, machines: { '10.0.0.1': { state: 'asleep', reason: '' } } }));
    sockets[0].receive({ code: 500, data: 'no', message: 'ERROR' });
    expect(view().machines['10.0.0.1'].state).toBe('asleep');
    expect(view().event).toBe('1');

    stopCurtail();
    expect(sockets[0].sentJson()[1]).toEqual({ control: 'stop' });
    sockets[0].receive(envelope({ event: '1', phase: 'stopped', counts: { resumed: 1 }, machines: {} }));
    sockets[0].end();
    expect(view().connected).toBe(false);
    expect(view().phase).toBe('stopped');
  });

  it('attaches to the newest running event when the page follows none', async () => {
    const sockets = stubWebSocket();
    vi.stubGlobal(
      'fetch',
      vi.fn(() =>
        Promise.resolve(new Response(JSON.stringify(envelope([{ event: '3' }, { event: '4' }])), { status: 200 })),
      ),
    );
    await attachRunning();
    expect(sockets).toHaveLength(1);
    sockets[0].open();
    expect(sockets[0].sentJson()).toEqual([{ attach: '4' }]);
  });

  it('attaches to nothing when no event runs', async () => {
    const sockets = stubWebSocket();
    vi.stubGlobal('fetch', vi.fn(() => Promise.resolve(new Response(JSON.stringify(envelope([])), { status: 200 }))));
    await attachRunning();
    expect(sockets).toHaveLength(0);
  });
});
