// SPDX-License-Identifier: Apache-2.0
// The page's side of a rollout: the image uploaded once, the socket that starts or watches the
// rollout, its controls, and the history written as it goes. At the page's start it watches the
// newest rollout the program is running, if any.
import { usePageState } from '../../app/pageState';
import { get, isSuccess, post } from '../../lib/request';
import { startSocketJob, type ControlledSocketJob } from '../../lib/socketJob';
import { loadHistory, saveEntry, saveHistory, settleHistory } from './rolloutHistory';
import { useRolloutStore } from './rolloutStore';
import { applyMessage, endView, rolloutData, type RolloutView } from './rolloutView';

export const kRolloutPath = '/ws/wsRollout';
// The history is written at most this often while a rollout runs (and at every phase change).
const kSaveEveryMs = 2000;

let socket: ControlledSocketJob | undefined;

interface UploadedImage {
  id: string;
  size: number;
  sha256: string;
}

export async function uploadFirmware(file: File): Promise<UploadedImage> {
  const form = new FormData();
  form.append('file', file, file.name);
  const reply = await post('/api/v1/firmware', form);
  if (!isSuccess<UploadedImage>(reply)) throw new Error(`the upload failed: ${JSON.stringify(reply)}`);
  return reply.data;
}

function watch(request: object, start: RolloutView, onRefused: (why: string) => void): void {
  socket?.stop();
  let view = start;
  let savedAt = 0;
  let savedPhase = '';
  const save = (force: boolean) => {
    if (!force && Date.now() - savedAt < kSaveEveryMs && view.phase === savedPhase) return;
    savedAt = Date.now();
    savedPhase = view.phase;
    void saveEntry(view).then((history) => useRolloutStore.getState().setHistory(history));
  };
  let heard = false;
  const job = startSocketJob(kRolloutPath, request, {
    onMessage: (reply) => {
      const data = rolloutData(reply);
      if (!data) {
        if (!heard && typeof reply === 'object' && reply !== null) onRefused(String((reply as { data?: unknown }).data));
        return;
      }
      heard = true;
      view = applyMessage(view, data);
      useRolloutStore.getState().setView(view);
      save(false);
    },
    onEnd: () => {
      if (socket === job) socket = undefined;
      if (!heard) return;
      view = endView(view);
      useRolloutStore.getState().setView(view);
      save(true);
    },
  });
  socket = job;
}

export function startRollout(request: object, fileName: string, onRefused: (why: string) => void): void {
  usePageState.getState().setStatusList({});
  const start: RolloutView = {
    rollout: '',
    phase: 'pilot',
    firmware: '',
    fileName,
    startedAt: new Date().toISOString(),
    machines: {},
    ended: false,
  };
  watch(request, start, onRefused);
}

// Watches a running rollout again, continuing its history entry when the page has one.
export function attachRollout(rollout: string, history: readonly RolloutView[]): void {
  const known = history.find((entry) => entry.rollout === rollout && !entry.ended);
  const start: RolloutView = known ?? {
    rollout,
    phase: '',
    firmware: '',
    fileName: '',
    startedAt: new Date().toISOString(),
    machines: {},
    ended: false,
  };
  watch({ attach: rollout }, { ...start, ended: false }, (why) => console.error(`watching rollout ${rollout}:`, why));
}

export function sendControl(control: 'continue' | 'pause' | 'resume' | 'stop'): void {
  socket?.send({ control });
}

// At the page's start: the history, settled against what the program runs, and the newest
// running rollout watched again.
export async function resumeRollouts(): Promise<void> {
  const history = await loadHistory();
  let running: string[] = [];
  try {
    const reply = await get('/api/v1/rollouts');
    if (isSuccess<{ rollout: string }[]>(reply) && Array.isArray(reply.data)) running = reply.data.map((r) => String(r.rollout));
  } catch (error) {
    console.error('listing the running rollouts failed:', error);
  }
  const settled = settleHistory(history, running);
  if (settled.some((entry, i) => entry !== history[i])) await saveHistory(settled);
  useRolloutStore.getState().setHistory(settled);
  const newest = running[running.length - 1];
  if (newest !== undefined) attachRollout(newest, settled);
}
