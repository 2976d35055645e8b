// Debian's chromium with a fresh profile, and a guard that lets the page reach loopback
// addresses only. Playwright never downloads a browser here.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { chromium, type BrowserContext } from 'playwright-core';

export const kChromium = '/usr/bin/chromium';

const kFlags = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export interface Browser {
  context: BrowserContext;
  close: () => Promise<void>;
}

export function isLoopback(url: string): boolean {
  const { protocol, hostname } = new URL(url);
  if (protocol === 'data:' || protocol === 'blob:' || protocol === 'about:') return true;
  return /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(hostname) || hostname === 'localhost';
}

// Call blockOtherHosts after the test's own routes: the route added last is asked first.
export async function launchBrowser(): Promise<Browser> {
  const profile = await mkdtemp(join(tmpdir(), 'kestrium-e2e-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: kChromium,
    headless: true,
    args: kFlags,
    viewport: { width: 1400, height: 800 },
    // The page turns antd's motion off for it, so screenshots and waits see settled screens.
    reducedMotion: 'reduce',
  });
  return {
    context,
    close: async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

export async function blockOtherHosts(context: BrowserContext): Promise<void> {
  await context.route('**/*', (route) => (isLoopback(route.request().url()) ? route.fallback() : route.abort()));
  await context.routeWebSocket(
    (url) => !isLoopback(url.toString()),
    (socket) => socket.close(),
  );
}
