// SPDX-License-Identifier: Apache-2.0
// The page's side of a rollout: the socket that starts or watches it, its controls, the history.
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { loadHistory, saveEntry } from '../../../src/features/rollout/rolloutHistory';
import { resumeRollouts, sendControl, startRollout, uploadFirmware } from '../../../src/features/rollout/rolloutSession';
import { useRolloutStore } from '../../../src/features/rollout/rolloutStore';
import { stubWebSocket } from '../../support/fakeWebSocket';
import { resetStores } from '../../support/stores';

const state = (machines: Record<string, string>, phase: string) => ({
  code: 200,
  message: 'OK',
  data: {
    rollout: '7',
    phase,
    counts: {},
    machines: Object.fromEntries(Object.entries(machines).map(([ip, s]) => [ip, { state: s, reason: '' }])),
  },
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

describe('rollout session', () => {
  beforeEach(() => {
    resetStores();
    useRolloutStore.setState({ view: undefined, history: [] });
  });

  it('uploads the image once as the form file "file"', async () => {
    const fetchMock = vi.fn(async () => new Response('{"code":200,"data":{"id":"3","size":5,"sha256":"ab"},"message":"OK"}'));
    vi.stubGlobal('fetch', fetchMock);
    expect(await uploadFirmware(new File(['bytes'], 'fw.bin'))).toEqual({ id: '3', size: 5, sha256: 'ab' });
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/api/v1/firmware');
    expect([...(init.body as FormData).keys()]).toEqual(['file']);
  });

  it('sends the request and the controls, follows the messages and keeps the outcome', async () => {
    const sockets = stubWebSocket();
    startRollout({ firmware: '3', ips: ['10.0.0.1', '10.0.0.2'] }, 'fw.bin', () => undefined);
    const socket = sockets[0];
    expect(socket.url).toMatch(/\/ws\/wsRollout$/);
    socket.open();
    socket.receive(state({ '10.0.0.1': 'queued', '10.0.0.2': 'queued' }, 'pilot'));
    socket.receive(state({ '10.0.0.1': 'updated' }, 'waiting'));
    sendControl('continue');
    socket.receive(state({ '10.0.0.2': 'rebooting' }, 'batches'));
    expect(socket.sentJson()).toEqual([{ firmware: '3', ips: ['10.0.0.1', '10.0.0.2'] }, { control: 'continue' }]);
    expect(useRolloutStore.getState().view?.machines['10.0.0.2'].state).toBe('rebooting');

    socket.end();  // the program ended mid-rollout
    await settle();
    const view = useRolloutStore.getState().view!;
    expect(view.ended).toBe(true);
    expect(view.machines['10.0.0.2'].state).toBe('interrupted');
    const history = await loadHistory();
    expect(history[0].machines).toEqual(view.machines);
  });

  it('tells the operator why a rollout did not start', () => {
    const sockets = stubWebSocket();
    const refused = vi.fn();
    startRollout({ firmware: '9', ips: ['10.0.0.1'] }, 'fw.bin', refused);
    sockets[0].open();
    sockets[0].receive({ code: 500, data: 'no such firmware: 9', message: 'ERROR' });
    sockets[0].end();
    expect(refused).toHaveBeenCalledWith('no such firmware: 9');
    expect(useRolloutStore.getState().view).toBeUndefined();
  });

  it('watches the running rollout again after a reload, continuing its history entry', async () => {
    await saveEntry({
      rollout: '7',
      phase: 'batches',
      firmware: '3',
      fileName: 'fw.bin',
      startedAt: '2026-12-18T10:00:00.000Z',
      machines: { '10.0.0.1': { state: 'sending', reason: '' } },
      ended: false,
    });
    vi.stubGlobal('fetch', vi.fn(async () => new Response('{"code":200,"data":[{"rollout":"7","phase":"batches"}],"message":"OK"}')));
    const sockets = stubWebSocket();
    await resumeRollouts();
    sockets[0].open();
    expect(sockets[0].sentJson()).toEqual([{ attach: '7' }]);
    sockets[0].receive(state({ '10.0.0.1': 'updated' }, 'done'));
    const view = useRolloutStore.getState().view!;
    expect(view.fileName).toBe('fw.bin');
    expect(view.machines['10.0.0.1'].state).toBe('updated');
  });
});
