// SPDX-License-Identifier: Apache-2.0
// The real program for the journeys: kestrium-tool -headless on its fixed address
// 127.0.0.1:38762, with a data folder of its own. Other suites on this machine use the same fixed
// ports one at a time, so a taken port is waited for (bounded) rather than reported at once.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { kBuildDir, ProgramExit, sleep, startProgram, type Program } from './programs';

export const kToolOrigin = 'http://127.0.0.1:38762';

const kTool = join(kBuildDir, 'src', 'kestrium-tool');
const kReadyMs = 15_000;
const kPortWaitMs = 90_000;
const kRetryMs = 1000;
// The program's exit status when its address is taken.
const kAddressTaken = 2;

export interface Tool {
  program: Program;
  stop: () => Promise<number | null>;
}

// Whether the program holds the IP report port: initIPReport answers 500 when it could not bind.
async function reportListenerUp(): Promise<boolean> {
  const reply = await fetch(`${kToolOrigin}/api/v1/initIPReport`, { signal: AbortSignal.timeout(5000) });
  const envelope = (await reply.json()) as { code?: unknown };
  return envelope.code === 200;
}

// `args`: options after -headless (a -watch of the journey's farm, say).
export async function startTool(options: { reportListener?: boolean; args?: string[] } = {}): Promise<Tool> {
  const home = await mkdtemp(join(tmpdir(), 'kestrium-tool-home-'));
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data') };
  const deadline = Date.now() + kPortWaitMs;
  let waitingFor = '';
  while (Date.now() < deadline) {
    let program: Program;
    try {
      ({ program } = await startProgram(kTool, {
        name: 'kestrium-tool',
        args: ['-headless', ...(options.args ?? [])],
        env,
        ready: /is serving http:\/\/127\.0\.0\.1:38762\b/,
        timeoutMs: kReadyMs,
      }));
    } catch (error) {
      if (!(error instanceof ProgramExit && error.code === kAddressTaken)) throw error;
      waitingFor = 'TCP 127.0.0.1:38762';
      await sleep(kRetryMs);
      continue;
    }
    if (!options.reportListener || (await reportListenerUp())) {
      return {
        program,
        stop: async () => {
          const code = await program.stop();
          await rm(home, { recursive: true, force: true });
          return code;
        },
      };
    }
    await program.stop();
    waitingFor = 'UDP port 16007';
    await sleep(kRetryMs);
  }
  await rm(home, { recursive: true, force: true });
  throw new Error(`kestrium-tool could not start: ${waitingFor} stayed taken for ${kPortWaitMs / 1000} s`);
}
