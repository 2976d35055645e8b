// SPDX-License-Identifier: Apache-2.0
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { useOffline } from '../../../src/app/offlineSet';
import { usePageState } from '../../../src/app/pageState';
import { kMostAddressesPerRequest, mergeRefreshed, startRefresh } from '../../../src/features/refresh/refreshJob';
import { toDeviceRow } from '../../../src/lib/deviceRow';
import { stubWebSocket } from '../../support/fakeWebSocket';
import { resetStores } from '../../support/stores';
import { scanRecord } from '../../support/records';

const machine = (ip: string, average: number) => scanRecord(ip, { hashRateAverage: average * 1_000_000 });

const message = (devices: unknown[], offline: string[], progress: number, code = 200) => ({
  code,
  data: { devices, offline, progress },
  message: 'OK',
});

const averages = () => usePageState.getState().devices.map((row) => [row.ip, row.average]);
const offline = () => [...useOffline.getState().offline].sort();

beforeEach(resetStores);

describe('mergeRefreshed', () => {
  const rows = ['10.0.0.1', '10.0.0.2', '10.0.0.3'].map((ip) => toDeviceRow(machine(ip, 1)));

  it('puts each refreshed row in the place of its address and leaves the others as they are', () => {
    const fresh = toDeviceRow(machine('10.0.0.2', 7));
    const merged = mergeRefreshed(rows, [fresh, toDeviceRow(machine('10.0.0.9', 9))]);
    expect(merged).toEqual([rows[0], fresh, rows[2]]);
    expect(merged[0]).toBe(rows[0]);
  });

  it('gives the same list when no refreshed address is in the table', () => {
    expect(mergeRefreshed(rows, [toDeviceRow(machine('10.0.0.9', 9))])).toBe(rows);
    expect(mergeRefreshed(rows, [])).toBe(rows);
  });
});

describe('startRefresh', () => {
  it('replaces answered rows whole, keeps silent ones as they were and marks them offline, until they answer', () => {
    const sockets = stubWebSocket();
    const table = ['10.0.0.1', '10.0.0.2', '10.0.0.3'];
    usePageState.setState({
      devices: table.map((ip) => toDeviceRow(scanRecord(ip, { hashRateAverage: 1_000_000, uptime: 50 }))),
      selectedRows: ['10.0.0.2', '10.0.0.3'],
      selectedRowsType: { '10.0.0.2': 'kr5', '10.0.0.3': 'kr5' },
    });
    const events = { onProgress: vi.fn(), onEnd: vi.fn() };

    startRefresh(table, events);
    sockets[0].open();
    expect(sockets[0].url).toBe(`ws://${window.location.host}/ws/wsRefresh`);
    expect(sockets[0].sentJson()).toEqual([{ ips: table }]);

    sockets[0].receive(message([machine('10.0.0.1', 5), machine('10.0.0.3', 6)], ['10.0.0.2'], 100));
    expect(averages()).toEqual([
      ['10.0.0.1', 5],
      ['10.0.0.2', 1],
      ['10.0.0.3', 6],
    ]);
    // Replaced whole: a member the new record lacks is gone from the row.
    expect(usePageState.getState().devices[0].uptime).toBeUndefined();
    expect(usePageState.getState().devices[1].uptime).toBe(50);
    expect(offline()).toEqual(['10.0.0.2']);
    expect(events.onProgress).toHaveBeenLastCalledWith(100);
    sockets[0].end();
    expect(events.onEnd).toHaveBeenCalledTimes(1);
    expect(usePageState.getState().selectedRows).toEqual(['10.0.0.2', '10.0.0.3']);

    startRefresh(table, events);
    sockets[1].open();
    sockets[1].receive(message([machine('10.0.0.2', 8)], ['10.0.0.3'], 66, 500));
    expect(offline()).toEqual(['10.0.0.2']);
    sockets[1].receive('not json');
    sockets[1].receive(message([machine('10.0.0.2', 8)], ['10.0.0.3'], 66));
    expect(offline()).toEqual(['10.0.0.3']);
    expect(averages()[1]).toEqual(['10.0.0.2', 8]);
    expect(usePageState.getState().devices).toHaveLength(3);
  });

  it('reads a table beyond one request in several requests, one after the other', () => {
    const sockets = stubWebSocket();
    const ips = Array.from({ length: kMostAddressesPerRequest + 2 }, (_, i) => `10.${(i >> 16) & 255}.${(i >> 8) & 255}.${i & 255}`);
    const events = { onProgress: vi.fn(), onEnd: vi.fn() };
    startRefresh(ips, events);
    sockets[0].open();
    expect((sockets[0].sentJson()[0] as { ips: string[] }).ips).toHaveLength(kMostAddressesPerRequest);
    sockets[0].receive(message([], ips.slice(0, kMostAddressesPerRequest), 100));
    expect(events.onProgress).toHaveBeenLastCalledWith(99);
    expect(sockets).toHaveLength(1);
    sockets[0].end();
    sockets[1].open();
    expect(sockets[1].sentJson()).toEqual([{ ips: ips.slice(kMostAddressesPerRequest) }]);
    sockets[1].receive(message([], ips.slice(kMostAddressesPerRequest), 100));
    expect(events.onProgress).toHaveBeenLastCalledWith(100);
    expect(events.onEnd).not.toHaveBeenCalled();
    sockets[1].end();
    expect(events.onEnd).toHaveBeenCalledTimes(1);
  });

  it('stops at once: later messages change nothing and no further request goes out', () => {
    const sockets = stubWebSocket();
    usePageState.setState({ devices: [toDeviceRow(machine('10.0.0.1', 1))] });
    const events = { onProgress: vi.fn(), onEnd: vi.fn() };
    const running = startRefresh(['10.0.0.1'], events);
    sockets[0].open();
    running.stop();
    expect(sockets[0].closedByPage).toBe(true);
    expect(events.onEnd).toHaveBeenCalledTimes(1);
    sockets[0].receive(message([machine('10.0.0.1', 5)], [], 100));
    expect(averages()).toEqual([['10.0.0.1', 1]]);
    expect(sockets).toHaveLength(1);
  });
});
