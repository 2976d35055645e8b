// One scan over a WebSocket: a running refresh gives way, the table is emptied (and with it the
// offline marks), the addresses it held go first, and each progress message appends its machines
// to this scan's own rows and their readings to the trends.
import { usePageState } from '../../app/pageState';
import { isSuccess } from '../../lib/request';
import { startSocketJob, type SocketJob } from '../../lib/socketJob';
import { toDeviceRow, type DeviceRow } from '../devices/deviceRow';
import { clearOffline } from '../refresh/offlineSet';
import { stopRefresh } from '../refresh/refreshState';
import { recordTrends } from '../trends/trendStore';
import { scanRequest, type AddressFields, type ScanKind } from './addressFields';
import { entryFromRequest, recordScan, type ScanEntry } from './scanHistory';

export interface ScanEvents {
  // The connection is open and the request sent.
  onRunning: () => void;
  // "45%"
  onProgress: (text: string) => void;
  onEnd: () => void;
}

interface ProgressData {
  devices?: unknown;
  progress?: unknown;
}

export interface StartedScan {
  // Stopping it stops the scan.
  job: SocketJob;
  // The stored history once this scan's entry is in it.
  history: Promise<ScanEntry[]>;
}

// `fields` must have passed scanProblem. `fast` asks for the fast scan.
export function startScan(kind: ScanKind, fields: AddressFields, events: ScanEvents, fast = false): StartedScan {
  const page = usePageState.getState();
  const ipFirst = page.devices.flatMap((row) => (row.ip === undefined ? [] : [row.ip]));
  const request = scanRequest(kind, fields, ipFirst, fast);
  const history = recordScan(entryFromRequest(request));
  stopRefresh();
  clearOffline();
  page.setDevices([]);
  page.setSelection([], []);

  let collected: DeviceRow[] = [];
  const job = startSocketJob(request.path, request.message, {
    onOpen: () => {
      events.onRunning();
      events.onProgress('0%');
    },
    onMessage: (reply) => {
      if (!isSuccess<ProgressData>(reply)) return;
      const records = Array.isArray(reply.data?.devices) ? reply.data.devices : [];
      events.onProgress(`${String(reply.data?.progress)}%`);
      const rows = records.map(toDeviceRow);
      collected = [...collected, ...rows];
      usePageState.getState().setDevices(collected);
      recordTrends(rows);
    },
    onEnd: events.onEnd,
  });
  return { job, history };
}
