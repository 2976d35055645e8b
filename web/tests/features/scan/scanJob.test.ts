// SPDX-License-Identifier: Apache-2.0
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { useJobState } from '../../../src/app/jobState';
import { usePageState } from '../../../src/app/pageState';
import { kDefaultFields } from '../../../src/features/scan/addressFields';
import { startScan } from '../../../src/features/scan/scanJob';
import { toDeviceRow } from '../../../src/lib/deviceRow';
import { loadToolData } from '../../../src/lib/toolData';
import { stubWebSocket } from '../../support/fakeWebSocket';
import { resetStores } from '../../support/stores';

const progress = (ips: string[], percent: number, code = 200) => ({
  code,
  data: { devices: ips.map((ip) => ({ ip, type: 'kr5' })), progress: percent },
  message: 'OK',
});

const ips = () => usePageState.getState().devices.map((row) => row.ip);
const progressShown = () => useJobState.getState().progress;

beforeEach(resetStores);

describe('startScan', () => {
  it('records the entry, empties table and selection, and sends the table addresses first', async () => {
    const sockets = stubWebSocket();
    usePageState.setState({
      devices: [toDeviceRow({ ip: '192.168.1.20' }), toDeviceRow({ ip: '10.0.0.5' })],
      selectedRows: ['10.0.0.5'],
      selectedRowsType: { '10.0.0.5': 'kr5' },
    });
    const history = startScan('cidr', kDefaultFields, vi.fn());

    expect(usePageState.getState()).toMatchObject({ devices: [], selectedRows: [], selectedRowsType: {} });
    expect(sockets).toHaveLength(1);
    expect(sockets[0].url).toBe(`ws://${window.location.host}/ws/wsCIDR`);
    expect(sockets[0].sent).toEqual([]);
    await expect(history).resolves.toEqual([{ id: '192.168.1.1/24', IP1: '192', IP2: '168', IP3: '1', IP4: '1', CIDR: '24' }]);

    useJobState.setState({ progress: '100%' });
    sockets[0].open();
    expect(useJobState.getState()).toMatchObject({ scanning: true, progress: '0%' });
    expect(sockets[0].sent).toEqual(['{"host":"192.168.1.1/24","ipFirst":["192.168.1.20","10.0.0.5"]}']);
  });

  it('appends each batch and shows its progress; other codes and bad text change nothing', () => {
    const sockets = stubWebSocket();
    const onEnd = vi.fn();
    startScan('range', kDefaultFields, onEnd);
    const socket = sockets[0];
    socket.open();
    expect(socket.sentJson()).toEqual([{ ip1: 192, ip2: 168, ip3: 1, ip4: 1, ip5: 1, ip6: 255, ipFirst: [] }]);

    socket.receive(progress(['192.168.1.9', '192.168.1.20'], 39));
    expect(ips()).toEqual(['192.168.1.9', '192.168.1.20']);
    expect(progressShown()).toBe('39%');
    socket.receive(progress(['192.168.1.99'], 50, 500));
    socket.receive('not json');
    expect(progressShown()).toBe('39%');
    socket.receive(progress([], 78));
    expect(progressShown()).toBe('78%');
    socket.receive(progress(['192.168.1.201'], 100));

    expect(ips()).toEqual(['192.168.1.9', '192.168.1.20', '192.168.1.201']);
    expect(progressShown()).toBe('100%');
    expect(onEnd).not.toHaveBeenCalled();
    socket.end();
    expect(onEnd).toHaveBeenCalledTimes(1);
    expect(useJobState.getState().scanning).toBe(false);
    expect(ips()).toEqual(['192.168.1.9', '192.168.1.20', '192.168.1.201']);
  });

  it('ends once when the connection fails, keeping the table empty', () => {
    const sockets = stubWebSocket();
    const onEnd = vi.fn();
    startScan('cidr', kDefaultFields, onEnd);
    sockets[0].fail();
    expect(onEnd).toHaveBeenCalledTimes(1);
    expect(useJobState.getState().scanning).toBe(false);
    expect(ips()).toEqual([]);
  });

  it('keeps each network once in the history, the latest scan first', async () => {
    stubWebSocket();
    const other = { ...kDefaultFields, IP3: 2 };
    startScan('cidr', kDefaultFields, vi.fn());
    startScan('range', kDefaultFields, vi.fn());
    startScan('cidr', other, vi.fn());
    await startScan('cidr', kDefaultFields, vi.fn());
    const history = (await loadToolData()).historyScan ?? [];
    expect(history.map((entry) => entry.id)).toEqual(['192.168.1.1/24', '192.168.2.1/24', '192.168.1.1~192.168.1.255']);
  });
});
