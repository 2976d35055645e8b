// SPDX-License-Identifier: Apache-2.0
// A dotted IPv4 address as machines are reached by: four decimal numbers 0 to 255 joined by ".",
// without leading zeros (which some parsers read as octal), signs or blanks.
const kOctet = '(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])';
const kDottedIPv4 = new RegExp(`^${kOctet}(\\.${kOctet}){3}$`);

export function isDottedIPv4(text: unknown): text is string {
  return typeof text === 'string' && kDottedIPv4.test(text);
}
