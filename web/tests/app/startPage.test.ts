import { beforeEach, describe, expect, it, vi } from 'vitest';

import { showVersionInTitle } from '../../src/app/startPage';

// document.title trims what it reads back; the title element holds the text as set.
function titleText(): string | null | undefined {
  return document.querySelector('title')?.textContent;
}

describe('showVersionInTitle', () => {
  beforeEach(() => {
    document.title = 'before';
  });

  it('shows the version once the backend answers with code 200', async () => {
    let answer!: (r: Response) => void;
    const fetchMock = vi.fn(() => new Promise<Response>((resolve) => (answer = resolve)));
    vi.stubGlobal('fetch', fetchMock);

    const started = showVersionInTitle();
    expect(titleText()).toBe('Kestrium Tool ');
    answer(new Response('{"code":200,"data":{"version":"V0.3.6-20220713"},"message":"OK"}'));
    await started;

    expect(titleText()).toBe('Kestrium Tool V0.3.6-20220713');
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(fetchMock.mock.calls[0]).toEqual(['/api/v1/version', expect.objectContaining({ method: 'GET' })]);
  });

  it.each<[string, () => Promise<Response>]>([
    ['a failure envelope', async () => new Response('{"code":500,"data":"x","message":"ERROR"}')],
    ['an envelope without a version', async () => new Response('{"code":200,"data":{},"message":"OK"}')],
    ['a version that is no text', async () => new Response('{"code":200,"data":{"version":3},"message":"OK"}')],
    ['a reply that is not JSON', async () => new Response('404 page not found')],
    ['HTTP status 500', async () => new Response('', { status: 500 })],
    [
      'no connection',
      async () => {
        throw new TypeError('Failed to fetch');
      },
    ],
  ])('keeps the bare title after %s', async (_, reply) => {
    vi.stubGlobal('fetch', vi.fn(reply));
    await expect(showVersionInTitle()).resolves.toBeUndefined();
    expect(titleText()).toBe('Kestrium Tool ');
  });
});
