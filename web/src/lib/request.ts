// SPDX-License-Identifier: Apache-2.0
// Requests to the server that served the page. Every answer of the API is an envelope
// {code, data, message}; a request succeeded only when its envelope says code 200. A transport
// failure (no connection, or an HTTP status outside 200-299) rejects with RequestError.
// The page sets no time limit of its own: a machine's firmware upload may take minutes, and the
// backend bounds every device exchange itself.

export interface Envelope<T = unknown> {
  code: number;
  data: T;
  message: string;
}

export type QueryValue = string | number | boolean;
export type Query = Record<string, QueryValue | null | undefined>;

export class RequestError extends Error {
  constructor(
    message: string,
    readonly status?: number,
  ) {
    super(message);
    this.name = 'RequestError';
  }
}

// Appends `query` to `path`, after "&" when the path already holds a query. Absent values are
// left out; booleans are written "true" and "false".
export function withQuery(path: string, query?: Query): string {
  if (!query) return path;
  const parts = Object.entries(query)
    .filter((entry): entry is [string, QueryValue] => entry[1] !== undefined && entry[1] !== null)
    .map(([key, value]) => `${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`);
  if (parts.length === 0) return path;
  return `${path}${path.includes('?') ? '&' : '?'}${parts.join('&')}`;
}

export function isSuccess<T>(reply: unknown): reply is Envelope<T> {
  return typeof reply === 'object' && reply !== null && (reply as Envelope).code === 200;
}

// Sends one request and gives the reply body: parsed JSON, or the text when it is not JSON.
async function send(path: string, init: RequestInit = {}): Promise<unknown> {
  let response: Response;
  try {
    response = await fetch(path, init);
  } catch (cause) {
    throw new RequestError(`${init.method ?? 'GET'} ${path}: ${String(cause)}`);
  }
  if (response.status < 200 || response.status > 299) {
    throw new RequestError(`${init.method ?? 'GET'} ${path}: HTTP ${response.status}`, response.status);
  }
  const text = await response.text();
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

export function get(path: string, query?: Query): Promise<unknown> {
  return send(withQuery(path, query), { method: 'GET', headers: { Accept: 'application/json' } });
}

// Sends an object as JSON, or form data as a multipart body (the browser writes its boundary).
export function post(path: string, body: object | FormData, query?: Query): Promise<unknown> {
  const url = withQuery(path, query);
  if (body instanceof FormData) {
    return send(url, { method: 'POST', headers: { Accept: 'application/json' }, body });
  }
  return send(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json;charset=UTF-8', Accept: 'application/json' },
    body: JSON.stringify(body),
  });
}
