// The status map of one action, shared by the Operation, Pools and Upgrade tabs through the page
// state. An action starts by emptying the page's map, so only its own devices carry a status;
// every change publishes a fresh copy, so the table shows it.
import { isSuccess } from '../lib/request';
import { usePageState, type ActionStatus, type StatusList } from './pageState';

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
      Object.keys(this.statuses).filter((ip) => this.statuses[ip] === 2),
      -1,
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
      statuses.set([ip], 2);
      return send(ip).then(
        (reply) => statuses.set([ip], isSuccess(reply) ? 1 : -1),
        (error: unknown) => {
          statuses.set([ip], -1);
          onFailure?.(ip, error);
        },
      );
    }),
  );
}
