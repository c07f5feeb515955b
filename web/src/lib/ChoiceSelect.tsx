// A select over a closed list of text values: one option a value, shown through `labelOf`, and
// only values of the list handed back.
import type { SelectHTMLAttributes } from 'react';

import { isOneOf } from './choices';

export type ChoiceSelectProps<T extends string> = {
  value: T;
  choices: readonly T[];
  /** The option's text; the value itself when absent. */
  labelOf?: (choice: T) => string;
  onChoose: (choice: T) => void;
} & Omit<SelectHTMLAttributes<HTMLSelectElement>, 'value' | 'onChange' | 'children'>;

export function ChoiceSelect<T extends string>({ value, choices, labelOf, onChoose, ...select }: ChoiceSelectProps<T>) {
  const isChoice = isOneOf(choices);
  return (
    <select
      {...select}
      value={value}
      onChange={(event) => {
        if (isChoice(event.target.value)) onChoose(event.target.value);
      }}
    >
      {choices.map((choice) => (
        <option key={choice} value={choice}>
          {labelOf === undefined ? choice : labelOf(choice)}
        </option>
      ))}
    </select>
  );
}
