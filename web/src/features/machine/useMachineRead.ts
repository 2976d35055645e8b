// SPDX-License-Identifier: Apache-2.0
// Reads one machine live through the backend (the record a scan would make), again on request.
// A reply that comes after the drawer moved on to another machine, or was read again, is dropped.
import { useCallback, useState } from 'react';

import { get, isSuccess } from '../../lib/request';
import { useLoaded } from '../../lib/useToolData';

export const kMachinePath = '/api/v1/machine';

export type MachineRead =
  | { state: 'reading' }
  | { state: 'read'; record: unknown; at: Date }
  | { state: 'failed'; reason: string; at: Date };

function failureText(reply: unknown): string {
  const data = (reply as { data?: unknown } | null)?.data;
  return typeof data === 'string' && data !== '' ? data : 'the machine could not be read';
}

export function useMachineRead(ip: string): { read: MachineRead; readAgain: () => void } {
  const [read, setRead] = useState<MachineRead>({ state: 'reading' });
  const [round, setRound] = useState(0);

  useLoaded(
    () => {
      setRead({ state: 'reading' });
      return get(kMachinePath, { ip }).then(
        (reply): MachineRead =>
          isSuccess(reply)
            ? { state: 'read', record: reply.data, at: new Date() }
            : { state: 'failed', reason: failureText(reply), at: new Date() },
        (error: unknown): MachineRead => ({
          state: 'failed',
          reason: error instanceof Error ? error.message : String(error),
          at: new Date(),
        }),
      );
    },
    (value) => setRead(value),
    [ip, round],
  );

  const readAgain = useCallback(() => setRound((r) => r + 1), []);
  return { read, readAgain };
}
