// SPDX-License-Identifier: Apache-2.0
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useJobState } from '../../../src/app/jobState';
import { useOffline } from '../../../src/app/offlineSet';
import { usePageState } from '../../../src/app/pageState';
import { refreshNow, setAutoRefresh, stopRefresh } from '../../../src/features/refresh/refreshState';
import { kDefaultFields } from '../../../src/features/scan/addressFields';
import { startScan } from '../../../src/features/scan/scanJob';
import { toDeviceRow } from '../../../src/lib/deviceRow';
import { loadToolData } from '../../../src/lib/toolData';
import { stubWebSocket, type FakeWebSocket } from '../../support/fakeWebSocket';
import { resetStores } from '../../support/stores';

const kMinute = 60_000;
const refreshSockets = (sockets: FakeWebSocket[]) => sockets.filter((s) => s.url.endsWith('/ws/wsRefresh'));

beforeEach(() => {
  resetStores();
  usePageState.setState({ devices: [toDeviceRow({ ip: '10.0.0.1' }), toDeviceRow({ ip: '10.0.0.2' })] });
});

afterEach(() => {
  setAutoRefresh(0, false);
  stopRefresh();
  vi.useRealTimers();
});

describe('the refresh job', () => {
  it('runs one at a time, and waits while a scan or an action runs or the table is empty', () => {
    const sockets = stubWebSocket();
    expect(refreshNow()).toBe(true);
    expect(useJobState.getState().refreshing).toBe(true);
    expect(refreshNow()).toBe(false);
    sockets[0].end();
    expect(useJobState.getState().refreshing).toBe(false);

    useJobState.setState({ scanning: true });
    expect(refreshNow()).toBe(false);
    useJobState.setState({ scanning: false });
    usePageState.setState({ statusList: { '10.0.0.1': 1, '10.0.0.2': 2 } });
    expect(refreshNow()).toBe(false);
    usePageState.setState({ statusList: { '10.0.0.1': 1, '10.0.0.2': -1 }, devices: [] });
    expect(refreshNow()).toBe(false);
    expect(sockets).toHaveLength(1);
  });

  it('gives way to an action that starts while it runs', () => {
    const sockets = stubWebSocket();
    refreshNow();
    usePageState.setState({ statusList: {} });
    expect(useJobState.getState().refreshing).toBe(true);
    usePageState.setState({ statusList: { '10.0.0.1': 2 } });
    expect(useJobState.getState().refreshing).toBe(false);
    expect(sockets[0].closedByPage).toBe(true);
  });

  it('gives way to a scan, which also clears the offline marks', () => {
    const sockets = stubWebSocket();
    useOffline.setState({ offline: new Set(['10.0.0.2']) });
    refreshNow();
    startScan('cidr', kDefaultFields, vi.fn());
    expect(refreshSockets(sockets)[0].closedByPage).toBe(true);
    expect(useJobState.getState().refreshing).toBe(false);
    expect(useOffline.getState().offline.size).toBe(0);
  });

  it('repeats on the chosen clock, skips a tick that falls in another job, and stores the choice', async () => {
    vi.useFakeTimers();
    const sockets = stubWebSocket();
    setAutoRefresh(5);
    await expect(loadToolData()).resolves.toMatchObject({ autoRefresh: 5 });

    vi.advanceTimersByTime(5 * kMinute - 1);
    expect(sockets).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(sockets).toHaveLength(1);
    sockets[0].end();

    useJobState.setState({ scanning: true });
    vi.advanceTimersByTime(5 * kMinute);
    expect(sockets).toHaveLength(1);
    useJobState.setState({ scanning: false });
    vi.advanceTimersByTime(5 * kMinute);
    expect(sockets).toHaveLength(2);
    sockets[1].end();

    setAutoRefresh(1);
    vi.advanceTimersByTime(kMinute);
    expect(sockets).toHaveLength(3);
    sockets[2].end();
    setAutoRefresh(0);
    vi.advanceTimersByTime(60 * kMinute);
    expect(sockets).toHaveLength(3);
    await expect(loadToolData()).resolves.toMatchObject({ autoRefresh: 0 });
  });
});
