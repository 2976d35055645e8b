// Debian's chromium with a fresh profile, and a guard that lets the page reach the program's own
// origin only. Playwright never downloads a browser here.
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

// Whether the page may reach `url`: the program's own origin (HTTP and WebSocket) and in-page
// data only.
export function isAllowed(url: string, origin: string): boolean {
  const { protocol, host } = new URL(url);
  if (protocol === 'data:' || protocol === 'blob:' || protocol === 'about:') return true;
  return (protocol === 'http:' || protocol === 'ws:') && host === new URL(origin).host;
}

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

// Call it after the journey's own routes: the route added last is asked first.
export async function blockOtherHosts(context: BrowserContext, origin: string): Promise<void> {
  await context.route('**/*', (route) => (isAllowed(route.request().url(), origin) ? route.fallback() : route.abort()));
  await context.routeWebSocket(
    (url) => !isAllowed(url.toString(), origin),
    (socket) => socket.close(),
  );
}
