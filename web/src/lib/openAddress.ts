// SPDX-License-Identifier: Apache-2.0
// Asks the backend to open a machine's own web page in the operator's browser. The outcome is
// not shown: the backend answers the same whatever happened.
import { get } from './request';

export function openAddress(ip: string): void {
  get('/api/v1/open', { address: `http://${ip}` }).catch(() => undefined);
}
