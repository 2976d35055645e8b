// SPDX-License-Identifier: Apache-2.0
// Child processes of the journeys: a built program started with a bounded wait for its ready
// line, its output drained (the tool logs every request) with a short tail kept for error
// messages, and stopped by its own PID.
import { spawn } from 'node:child_process';
import { resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

// The build folder: scripts/test passes KESTRIUM_BUILD_DIR; by hand it defaults to ../build.
export const kBuildDir = resolve(process.env.KESTRIUM_BUILD_DIR ?? fileURLToPath(new URL('../../../build', import.meta.url)));

const kTailChars = 4000;
const kStopWaitMs = 10_000;

export class ProgramExit extends Error {
  constructor(
    readonly name: string,
    readonly code: number | null,
    readonly output: string,
  ) {
    super(`${name} ended before it was ready (exit ${String(code)}); its output:\n${output}`);
  }
}

export interface Program {
  pid: number;
  // The last lines it printed, for a failing journey's message.
  output: () => string;
  // SIGTERM, then SIGKILL when it has not ended within 10 s; gives the exit code (null: killed).
  stop: () => Promise<number | null>;
}

export interface StartOptions {
  name: string;
  args: string[];
  env?: NodeJS.ProcessEnv;
  // The line that tells the program is ready.
  ready: RegExp;
  timeoutMs: number;
}

export function startProgram(file: string, options: StartOptions): Promise<{ program: Program; match: RegExpExecArray }> {
  const child = spawn(file, options.args, { env: options.env ?? process.env, stdio: ['ignore', 'pipe', 'pipe'] });
  let tail = '';
  const keep = (text: string) => {
    tail = (tail + text).slice(-kTailChars);
  };
  child.stderr.setEncoding('utf8').on('data', keep);
  // A test run that ends without its afterAll must not leave the program holding the fixed ports.
  const killOnExit = () => child.exitCode === null && child.signalCode === null && child.kill('SIGKILL');
  process.once('exit', killOnExit);
  const exited = new Promise<number | null>((done) =>
    child.once('exit', (code) => {
      process.off('exit', killOnExit);
      done(code);
    }),
  );

  const stop = async (): Promise<number | null> => {
    if (child.exitCode !== null || child.signalCode !== null) return child.exitCode;
    process.kill(child.pid!, 'SIGTERM');
    const timer = setTimeout(() => child.pid && child.exitCode === null && process.kill(child.pid, 'SIGKILL'), kStopWaitMs);
    const code = await exited;
    clearTimeout(timer);
    return code;
  };

  return new Promise((resolveStart, reject) => {
    let settled = false;
    const fail = (error: Error) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      reject(error);
    };
    const timer = setTimeout(() => {
      void stop();
      fail(new Error(`${options.name} printed no ready line within ${options.timeoutMs} ms; its output:\n${tail}`));
    }, options.timeoutMs);
    child.once('error', (error) =>
      fail(new Error(`${options.name} could not start from ${file} (${error.message}); is ${kBuildDir} built?`)),
    );
    child.once('exit', (code) => fail(new ProgramExit(options.name, code, tail)));
    createInterface({ input: child.stdout }).on('line', (line) => {
      keep(`${line}\n`);
      const match = settled ? null : options.ready.exec(line);
      if (!match) return;
      settled = true;
      clearTimeout(timer);
      resolveStart({ program: { pid: child.pid!, output: () => tail, stop }, match });
    });
  });
}

export const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

// Polls `check` every 50 ms until it holds; fails naming `what` after `timeoutMs`. Usable outside
// a test (in beforeAll), unlike expect.poll.
export async function waitUntil(what: string, check: () => boolean | Promise<boolean>, timeoutMs: number): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`waited ${timeoutMs} ms for ${what}`);
    await sleep(50);
  }
}
