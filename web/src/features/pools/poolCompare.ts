// SPDX-License-Identifier: Apache-2.0
// Whether the pools a machine lists are the pools it was sent. URLs are compared after trimming
// white space, with the scheme and the host in any letter case (the rest, such as a path, as
// written); worker names exactly as sent.

export interface PoolPair {
  url: string;
  user: string;
}

// scheme:// (optional), then the authority up to the first "/", "?" or "#", then the rest.
const kUrlParts = /^([a-z][a-z0-9+.-]*:\/\/)?([^/?#]*)(.*)$/is;

function comparableUrl(url: string): string {
  const [, scheme = '', authority = '', rest = ''] = kUrlParts.exec(url.trim()) ?? [];
  // A user name before "@" keeps its case; the host after it does not.
  const at = authority.lastIndexOf('@') + 1;
  return scheme.toLowerCase() + authority.slice(0, at) + authority.slice(at).toLowerCase() + rest;
}

export function sameUrl(sent: string, read: string): boolean {
  return comparableUrl(sent) === comparableUrl(read);
}

// One line per difference, named like the pool form's fields; empty when the pools match.
export function poolDifferences(sent: readonly PoolPair[], read: readonly PoolPair[]): string[] {
  const differences: string[] = [];
  sent.forEach((pool, index) => {
    const name = `Pool${index + 1}`;
    const listed = read[index];
    if (!listed) {
      differences.push(`${name}: missing on the machine`);
      return;
    }
    if (!sameUrl(pool.url, listed.url)) differences.push(`${name} URL: sent "${pool.url}", read "${listed.url}"`);
    if (pool.user !== listed.user) differences.push(`${name} Worker: sent "${pool.user}", read "${listed.user}"`);
  });
  return differences;
}
