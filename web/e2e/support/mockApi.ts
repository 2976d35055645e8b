// Answers the page's HTTP API inside the browser, with the backend's envelopes, and keeps every
// request for the test to look at.
import type { BrowserContext, Request } from 'playwright-core';

export type Replies = Record<string, unknown>;

export const kEnvelope = (data: unknown) => ({ code: 200, data, message: 'OK' });

export const kDefaultReplies: Replies = {
  '/api/v1/version': kEnvelope({ version: 'V0.3.6-20220713' }),
  // A simulated farm network: a scan started from the prefilled fields stays on loopback.
  '/api/v1/netInfo': kEnvelope({ end: '127.1.0.255', ones: 24, start: '127.1.0.0' }),
  '/api/v1/setAuthInfo': kEnvelope(null),
  '/api/v1/open': kEnvelope(null),
  '/api/v1/initIPReport': kEnvelope(null),
  '/api/v1/ipReport': kEnvelope(null),
  '/api/v1/changePools': kEnvelope(null),
  '/api/v1/upgrade': { code: 200, data: null, message: 'OK' },
};

export async function mockApi(context: BrowserContext, overrides: Replies = {}): Promise<Request[]> {
  const replies = { ...kDefaultReplies, ...overrides };
  const seen: Request[] = [];
  await context.route('**/api/v1/**', (route) => {
    seen.push(route.request());
    const path = new URL(route.request().url()).pathname;
    if (!(path in replies)) return route.fulfill({ status: 404, body: '404 page not found' });
    return route.fulfill({ contentType: 'application/json; charset=utf-8', body: JSON.stringify(replies[path]) });
  });
  return seen;
}
