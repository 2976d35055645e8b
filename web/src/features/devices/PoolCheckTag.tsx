// SPDX-License-Identifier: Apache-2.0
// The pool check of one address as a tag after the address; its title lists what differs, or why
// the pools could not be read. Each tag follows its own address, so one outcome redraws one cell.
import { Tag } from 'antd';
import { memo } from 'react';

import { kPoolCheckTags, usePoolChecks } from '../../app/poolCheckState';

export const PoolCheckTag = memo(function PoolCheckTag({ ip }: { ip: string }) {
  const check = usePoolChecks((s) => s.checks[ip]);
  if (!check) return null;
  const { label, color } = kPoolCheckTags[check.outcome];
  return (
    <Tag className="pool-check" color={color} title={check.details.length > 0 ? check.details.join('\n') : undefined}>
      {label}
    </Tag>
  );
});
