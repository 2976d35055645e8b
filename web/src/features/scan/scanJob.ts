// SPDX-License-Identifier: Apache-2.0
// One scan over a WebSocket: a running refresh gives way, the table is emptied (and with it the
// offline marks), the addresses it held go first, and each progress message appends its machines
// to this scan's own rows and their readings to the trends.
import { startJob, stopJob, useJobState } from '../../app/jobState';
import { clearOffline } from '../../app/offlineSet';
import { usePageState } from '../../app/pageState';
import { recordTrends } from '../../app/trendStore';
import { toDeviceRow, type DeviceRow } from '../../lib/deviceRow';
import { isSuccess } from '../../lib/request';
import { startSocketJob } from '../../lib/socketJob';
import { scanRequest, type AddressFields, type ScanKind } from './addressFields';
import { entryFromRequest, recordScan, type ScanEntry } from './scanHistory';

interface ProgressData {
  devices?: unknown;
  progress?: unknown;
}

// `fields` must have passed scanProblem. `fast` asks for the fast scan. `onEnd` follows the end of
// the scan's connection, not a stop. Gives the stored history once this scan's entry is in it.
export function startScan(kind: ScanKind, fields: AddressFields, onEnd: () => void, fast = false): Promise<ScanEntry[]> {
  const page = usePageState.getState();
  const ipFirst = page.devices.flatMap((row) => (row.ip === undefined ? [] : [row.ip]));
  const request = scanRequest(kind, fields, ipFirst, fast);
  const history = recordScan(entryFromRequest(request));
  stopJob('refresh');
  clearOffline();
  page.setDevices([]);
  page.setSelection([], []);

  let collected: DeviceRow[] = [];
  startJob('scan', (turn) =>
    startSocketJob(request.path, request.message, {
      onOpen: () => {
        if (turn.current()) useJobState.setState({ scanning: true, progress: '0%' });
      },
      onMessage: (reply) => {
        if (!isSuccess<ProgressData>(reply)) return;
        const records = Array.isArray(reply.data?.devices) ? reply.data.devices : [];
        if (turn.current()) useJobState.setState({ progress: `${String(reply.data?.progress)}%` });
        const rows = records.map(toDeviceRow);
        collected = [...collected, ...rows];
        usePageState.getState().setDevices(collected);
        recordTrends(rows);
      },
      onEnd: () => {
        if (turn.end()) onEnd();
      },
    }),
  );
  return history;
}
