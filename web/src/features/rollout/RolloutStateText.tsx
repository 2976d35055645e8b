// SPDX-License-Identifier: Apache-2.0
// A machine's state in the rollout the page watches, for the table's Status column; nothing when
// the rollout does not name the machine.
import { Tooltip } from 'antd';

import { useRolloutStore } from './rolloutStore';

export function RolloutStateText({ ip }: { ip: string }) {
  const outcome = useRolloutStore((s) => s.view?.machines[ip]);
  if (!outcome) return null;
  const text = <span className={`rollout-state rollout-state-${outcome.state}`}>{outcome.state}</span>;
  return outcome.reason ? <Tooltip title={outcome.reason}>{text}</Tooltip> : text;
}
