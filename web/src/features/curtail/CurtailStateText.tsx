// SPDX-License-Identifier: Apache-2.0
// A machine's state in the curtailment event the page follows, for the Status column; its reason
// shows on hover. Nothing for a machine outside the event.
import { Tooltip } from 'antd';
import { memo } from 'react';

import { useCurtailState } from './curtailState';

export const CurtailStateText = memo(function CurtailStateText({ ip }: { ip: string | undefined }) {
  const machine = useCurtailState((s) => (ip === undefined ? undefined : s.machines[ip]));
  if (machine === undefined) return null;
  const text = <span className={`curtail-state curtail-${machine.state}`}>{machine.state}</span>;
  return machine.reason === '' ? text : <Tooltip title={machine.reason}>{text}</Tooltip>;
});
