// SPDX-License-Identifier: Apache-2.0
// The page's side of a curtailment event: starting one over /ws/wsCurtail, watching one that
// runs already (after a reload, or started by another page), and stopping it. The event lives in
// the backend: a page that closes leaves it running, and GET /api/v1/curtailments lists the
// running ones to attach to.
import { get, isSuccess } from '../../lib/request';
import { startSocketJob, type ControlledSocketJob } from '../../lib/socketJob';
import { ended, kNoCurtailment, mergeCurtailData, useCurtailState } from './curtailState';

export const kCurtailPath = '/ws/wsCurtail';
export const kCurtailmentsPath = '/api/v1/curtailments';

export interface CurtailForm {
  scope: 'selection' | 'table';
  length: 'minutes' | 'until';
  minutes: number;
  until: string; // "HH:MM"
  verifySeconds: number;
  holdCheckSeconds: number;
}

export const kDefaultCurtailForm: CurtailForm = {
  scope: 'selection',
  length: 'minutes',
  minutes: 60,
  until: '21:00',
  verifySeconds: 120,
  holdCheckSeconds: 60,
};

export function curtailRequest(form: CurtailForm, ips: readonly string[]): Record<string, unknown> {
  return {
    ips: [...ips],
    ...(form.length === 'minutes' ? { minutes: form.minutes } : { until: form.until }),
    verifySeconds: form.verifySeconds,
    holdCheckSeconds: form.holdCheckSeconds,
  };
}

let socket: ControlledSocketJob | null = null;

// Opens the event's socket and sends `first` ({...request} or {"attach": ID}); every message's
// data is merged into the view.
function follow(first: unknown): void {
  socket?.stop();
  useCurtailState.setState({ ...kNoCurtailment, connected: true });
  const job = startSocketJob(kCurtailPath, first, {
    onMessage: (reply) => {
      if (isSuccess(reply)) useCurtailState.setState((view) => mergeCurtailData(view, reply.data));
    },
    onEnd: () => {
      // The end of a socket the page has already left for another says nothing of the view.
      if (socket !== job) return;
      socket = null;
      useCurtailState.setState({ connected: false });
    },
  });
  socket = job;
}

export function startCurtail(form: CurtailForm, ips: readonly string[]): void {
  follow(curtailRequest(form, ips));
}

export function attachCurtail(event: string): void {
  follow({ attach: event });
}

// The event the page follows ends early: its own machines are woken.
export function stopCurtail(): void {
  socket?.send({ control: 'stop' });
}

// Follows the newest running event, if any, when the page has none of its own.
export async function attachRunning(): Promise<void> {
  const reply = await get(kCurtailmentsPath).catch(() => null);
  if (!isSuccess<unknown>(reply) || !Array.isArray(reply.data)) return;
  const running = reply.data
    .map((entry: unknown) => (entry as { event?: unknown } | null)?.event)
    .filter((event): event is string => typeof event === 'string');
  const newest = running.at(-1);
  const view = useCurtailState.getState();
  if (newest !== undefined && (view.event === null || ended(view.phase)) && !view.connected) attachCurtail(newest);
}
