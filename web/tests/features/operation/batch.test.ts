// SPDX-License-Identifier: Apache-2.0
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { usePageState } from '../../../src/app/pageState';
import { kBatchCommands, startBatch } from '../../../src/features/operation/batch';
import { stubWebSocket } from '../../support/fakeWebSocket';
import { resetStores } from '../../support/stores';

const command = (label: string) => kBatchCommands.find((c) => c.label === label)!;
const statuses = () => usePageState.getState().statusList;
const result = (ip: string, ok: boolean) => ({ code: ok ? 200 : 500, data: { ip }, message: ok ? 'OK' : 'ERROR' });
const kTypes = { '192.168.1.20': 'kr5', '192.168.1.21': 'krx' };

beforeEach(resetStores);

describe('batch commands', () => {
  it.each([
    ['Sleep Miner', '/ws/wsSleep', { ips: ['192.168.1.20', '192.168.1.21'] }],
    ['Wake Up Miner', '/ws/wsWakeUp', { ips: ['192.168.1.20', '192.168.1.21'] }],
    ['Restart Miner', '/ws/wsReboot', { ips: ['192.168.1.20', '192.168.1.21'] }],
    ['Locate Miner', '/ws/wsLocate', [{ ip: '192.168.1.20', type: 'kr5' }, { ip: '192.168.1.21', type: 'krx' }]],
    ['Stop Locate', '/ws/wsStopLocate', [{ ip: '192.168.1.20', type: 'kr5' }, { ip: '192.168.1.21', type: 'krx' }]],
  ])('%s opens %s and sends %j once open', (label, path, message) => {
    const sockets = stubWebSocket();
    startBatch(command(label), ['192.168.1.20', '192.168.1.21'], kTypes, () => undefined);
    expect(sockets[0].url).toBe(`ws://${window.location.host}${path}`);
    expect(sockets[0].sent).toEqual([]);
    sockets[0].open();
    expect(sockets[0].sentJson()).toEqual([message]);
  });

  it('sets each device by its result and fails the ones left at 2 when the connection ends', () => {
    const sockets = stubWebSocket();
    usePageState.setState({ statusList: { '10.0.0.1': 1 } });
    const busy = vi.fn();
    const ips = ['192.168.1.20', '192.168.1.21', '192.168.1.22', '192.168.1.23'];

    startBatch(command('Restart Miner'), ips, {}, busy);
    expect(statuses()).toEqual({});
    sockets[0].open();
    expect(busy).toHaveBeenLastCalledWith(true);
    expect(statuses()).toEqual(Object.fromEntries(ips.map((ip) => [ip, 2])));

    sockets[0].receive(result('192.168.1.21', false));
    sockets[0].receive(result('192.168.1.20', true));
    sockets[0].receive('garbage');
    sockets[0].receive(result('10.9.9.9', true));
    expect(statuses()).toEqual({ '192.168.1.20': 1, '192.168.1.21': -1, '192.168.1.22': 2, '192.168.1.23': 2 });

    sockets[0].receive(result('192.168.1.22', true));
    sockets[0].end();
    expect(statuses()).toEqual({ '192.168.1.20': 1, '192.168.1.21': -1, '192.168.1.22': 1, '192.168.1.23': -1 });
    expect(busy).toHaveBeenLastCalledWith(false);
  });

  it('leaves no status and no busy button when the socket cannot open', () => {
    const sockets = stubWebSocket();
    usePageState.setState({ statusList: { '192.168.1.20': 1 } });
    const busy = vi.fn();
    startBatch(command('Locate Miner'), ['192.168.1.20'], kTypes, busy);
    sockets[0].fail();
    expect(statuses()).toEqual({});
    expect(busy.mock.calls).toEqual([[false]]);
  });
});
