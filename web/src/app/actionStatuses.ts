// SPDX-License-Identifier: Apache-2.0
// The status map of one action, shared by the Operation, Pools and Upgrade tabs through the page
// state. An action starts by emptying the page's map, so only its own devices carry a status;
// every change publishes a fresh copy, so the table shows it.
import { kActionStatus, type ActionStatus, type StatusList } from '../lib/actionStatus';
import { isSuccess } from '../lib/request';
import { usePageState } from './pageState';

export class ActionStatuses {
  private readonly statuses: StatusList = {};

  constructor() {
    usePageState.getState().setStatusList({});
  }

  set(ips: readonly string[], status: ActionStatus): void {
    for (const ip of ips) this.statuses[ip] = status;
    this.publish();
  }

  has(ip: string): boolean {
    return ip in this.statuses;
  }

  // A device whose outcome never came counts as failed, so the buttons become usable again.
  failApplying(): void {
    this.set(
      Object.keys(this.statuses).filter((ip) => this.statuses[ip] === kActionStatus.applying),
      kActionStatus.failed,
    );
  }

  private publish(): void {
    usePageState.getState().setStatusList({ ...this.statuses });
  }
}

// One HTTP request per device, all sent at once; each reply sets its device's status by the
// envelope's code (a failed request counts as failed). Resolves when every device has its final
// status.
export async function runPerDevice(
  ips: readonly string[],
  send: (ip: string) => Promise<unknown>,
  onFailure?: (ip: string, error: unknown) => void,
): Promise<void> {
  const statuses = new ActionStatuses();
  await Promise.all(
    ips.map((ip) => {
      statuses.set([ip], kActionStatus.applying);
      return send(ip).then(
        (reply) => statuses.set([ip], isSuccess(reply) ? kActionStatus.ok : kActionStatus.failed),
        (error: unknown) => {
          statuses.set([ip], kActionStatus.failed);
          onFailure?.(ip, error);
        },
      );
    }),
  );
}
