// SPDX-License-Identifier: Apache-2.0
// The five batch commands: one WebSocket job each, with one result message per device.
import { ActionStatuses } from '../../app/actionStatuses';
import { kActionStatus } from '../../lib/actionStatus';
import { isSuccess } from '../../lib/request';
import { startSocketJob } from '../../lib/socketJob';

export interface BatchCommand {
  label: string;
  path: string;
  primary: boolean;
  // Sleep, wake up and restart exist for one family only and name the addresses; the LED
  // commands need each device's family.
  withTypes: boolean;
}

export const kBatchCommands: readonly BatchCommand[] = [
  { label: 'Sleep Miner', path: '/ws/wsSleep', primary: true, withTypes: false },
  { label: 'Wake Up Miner', path: '/ws/wsWakeUp', primary: true, withTypes: false },
  { label: 'Restart Miner', path: '/ws/wsReboot', primary: true, withTypes: false },
  { label: 'Locate Miner', path: '/ws/wsLocate', primary: true, withTypes: true },
  { label: 'Stop Locate', path: '/ws/wsStopLocate', primary: false, withTypes: true },
];

export function batchMessage(command: BatchCommand, ips: readonly string[], types: Record<string, string>): unknown {
  return command.withTypes ? ips.map((ip) => ({ ip, type: types[ip] ?? '' })) : { ips };
}

// `onBusy` turns true when the connection opens and false when it ends.
export function startBatch(
  command: BatchCommand,
  ips: readonly string[],
  types: Record<string, string>,
  onBusy: (busy: boolean) => void,
): void {
  const statuses = new ActionStatuses();
  startSocketJob(command.path, batchMessage(command, ips, types), {
    onOpen: () => {
      onBusy(true);
      statuses.set(ips, kActionStatus.applying);
    },
    onMessage: (reply) => {
      const ip = (reply as { data?: { ip?: unknown } } | null)?.data?.ip;
      if (typeof ip === 'string' && statuses.has(ip)) statuses.set([ip], isSuccess(reply) ? kActionStatus.ok : kActionStatus.failed);
    },
    onEnd: () => {
      statuses.failApplying();
      onBusy(false);
    },
  });
}
