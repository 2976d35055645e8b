// SPDX-License-Identifier: Apache-2.0
// One refresh: every address of the table is read again over the refresh WebSocket, one message
// per 100 addresses. A refreshed record replaces its row whole, in place; an address that did not
// answer keeps its row and joins the offline set; no row is ever removed. The backend takes at
// most 65,536 addresses a request, so a larger table is read in several requests, one after the
// other.
import { markAnswers } from '../../app/offlineSet';
import { usePageState } from '../../app/pageState';
import { recordTrends } from '../../app/trendStore';
import { toDeviceRow, type DeviceRow } from '../../lib/deviceRow';
import { isSuccess } from '../../lib/request';
import { startSocketJob, type SocketJob } from '../../lib/socketJob';

export const kRefreshPath = '/ws/wsRefresh';
export const kMostAddressesPerRequest = 65_536;

export interface RefreshEvents {
  // Whole percent of the table's addresses dealt with.
  onProgress: (percent: number) => void;
  onEnd: () => void;
}


interface RefreshData {
  devices?: unknown;
  offline?: unknown;
}

// The table with each refreshed row in the place of the row of its address; rows of addresses
// the table does not hold are left out. The same list when nothing changed.
export function mergeRefreshed(devices: readonly DeviceRow[], refreshed: readonly DeviceRow[]): readonly DeviceRow[] {
  const byIp = new Map<string, DeviceRow>();
  for (const row of refreshed) if (row.ip !== undefined) byIp.set(row.ip, row);
  if (byIp.size === 0) return devices;
  let changed = false;
  const merged = devices.map((row) => {
    const fresh = row.ip === undefined ? undefined : byIp.get(row.ip);
    if (fresh === undefined) return row;
    changed = true;
    return fresh;
  });
  return changed ? merged : devices;
}

function addresses(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((ip): ip is string => typeof ip === 'string') : [];
}

// Applies one message; gives how many addresses it dealt with.
function applyMessage(reply: unknown): number {
  if (!isSuccess<RefreshData>(reply)) return 0;
  const records = Array.isArray(reply.data?.devices) ? reply.data.devices : [];
  const rows = records.map(toDeviceRow);
  const silent = addresses(reply.data?.offline);
  const page = usePageState.getState();
  const merged = mergeRefreshed(page.devices, rows);
  if (merged !== page.devices) page.setDevices(merged as DeviceRow[]);
  markAnswers(
    rows.flatMap((row) => (row.ip === undefined ? [] : [row.ip])),
    silent,
  );
  recordTrends(rows);
  return rows.length + silent.length;
}

export function startRefresh(ips: readonly string[], events: RefreshEvents): SocketJob {
  let stopped = false;
  let job: SocketJob | null = null;
  let done = 0;

  const readChunk = (start: number) => {
    if (stopped || start >= ips.length) {
      events.onEnd();
      return;
    }
    const chunk = ips.slice(start, start + kMostAddressesPerRequest);
    job = startSocketJob(kRefreshPath, { ips: chunk }, {
      onMessage: (reply) => {
        if (stopped) return;
        done += applyMessage(reply);
        events.onProgress(Math.floor((Math.min(done, ips.length) * 100) / ips.length));
      },
      onEnd: () => readChunk(start + chunk.length),
    });
  };

  readChunk(0);
  return {
    stop: () => {
      if (stopped) return;
      stopped = true;
      job?.stop();
    },
  };
}
