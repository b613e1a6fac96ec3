// The in-game settings form: its fields by block, the colour rule, and which keys a save sends.
import { isObject } from './city';
import type { Rec } from './city';

export type Field =
  | { key: string; type: 'flag'; label: string; hint?: string; staff?: boolean }
  | { key: string; type: 'range'; label: string; min: number; max: number; step?: number; unit: string }
  | { key: string; type: 'colour'; label: string; sample: 'ic' | 'action' | 'ooc' | 'whisper' }
  | { key: string; type: 'select'; label: string; options: { value: string; label: string }[] };

export interface Block {
  title: string;
  fields: Field[];
}

export const BLOCKS: Block[] = [
  {
    title: 'Chat box',
    fields: [
      { key: 'chatBoxWidth', type: 'range', label: 'Width', min: 400, max: 1200, step: 10, unit: ' px' },
      { key: 'chatBoxHeight', type: 'range', label: 'Height', min: 10, max: 80, unit: '%' },
      { key: 'chatBackgroundEnabled', type: 'flag', label: 'Dark background behind the chat' },
      { key: 'chatBackgroundDarkness', type: 'range', label: 'Background darkness', min: 0, max: 100, step: 5, unit: '%' },
      { key: 'chatTextShadowStrength', type: 'range', label: 'Text shadow', min: 0, max: 100, step: 5, unit: '%' },
      { key: 'chatTextOutline', type: 'flag', label: 'Outline around the text' },
      { key: 'chatBoldText', type: 'flag', label: 'Bold text' },
      { key: 'chatShowPlayerId', type: 'flag', label: 'Show player IDs' },
      { key: 'chatAutoGrammar', type: 'flag', label: 'Capitalise and punctuate what I type' },
      { key: 'chatFadeDisabled', type: 'flag', label: 'Never fade the chat' },
      { key: 'chatEmoticons', type: 'flag', label: 'Show emoticons' },
    ],
  },
  {
    title: 'Chat colours',
    fields: [
      { key: 'chatColorIc', type: 'colour', label: 'In character', sample: 'ic' },
      { key: 'chatColorAction', type: 'colour', label: 'Actions (/me, /do)', sample: 'action' },
      { key: 'chatColorOoc', type: 'colour', label: 'Out of character', sample: 'ooc' },
      { key: 'chatColorWhisper', type: 'colour', label: 'Whispers', sample: 'whisper' },
    ],
  },
  {
    title: 'Name tags',
    fields: [
      { key: 'nametagEnabled', type: 'flag', label: 'Show name tags' },
      { key: 'selfNametagEnabled', type: 'flag', label: 'Show my own name tag' },
      { key: 'nametagDistance', type: 'range', label: 'How far away', min: 5, max: 40, unit: ' m' },
      { key: 'nametagSize', type: 'range', label: 'Name tag size', min: 50, max: 150, step: 5, unit: '%' },
      { key: 'nametagColorEnabled', type: 'flag', label: 'Coloured name tags' },
      { key: 'nametagEffectEnabled', type: 'flag', label: 'Name tag effects' },
      { key: 'nametagBadgeEnabled', type: 'flag', label: 'Faction badge on name tags' },
      { key: 'ameTextSize', type: 'range', label: '/ame text size', min: 50, max: 150, step: 5, unit: '%' },
    ],
  },
  {
    title: 'Messages and notifications',
    fields: [
      {
        key: 'pmMode', type: 'select', label: 'Who can send me private messages',
        options: [
          { value: 'everyone', label: 'Everyone' },
          { value: 'friends', label: 'Friends only' },
          { value: 'nobody', label: 'Nobody' },
        ],
      },
      { key: 'notificationDuration', type: 'range', label: 'How long notifications stay', min: 3, max: 15, unit: ' s' },
      { key: 'notificationScale', type: 'range', label: 'Notification size', min: 75, max: 400, step: 5, unit: '%' },
      {
        key: 'pmDesktopNotifications', type: 'flag', label: 'Pop-ups from the game when a PM arrives and I am tabbed out',
        hint: "The game's own pop-up. The launcher's notifications (Settings, Notifications) are more reliable and also cover texts, calls and report replies.",
      },
      { key: 'farmingSurgeChat', type: 'flag', label: 'Chat lines when crop surges start' },
      { key: 'hideInsuranceWarning', type: 'flag', label: 'Hide the vehicle insurance warning' },
    ],
  },
  {
    title: 'Gameplay',
    fields: [
      { key: 'phoneScale', type: 'range', label: 'Phone size', min: 75, max: 350, step: 5, unit: '%' },
      { key: 'hotbarEnabled', type: 'flag', label: 'Show the hotbar' },
      { key: 'lockOnTargeting', type: 'flag', label: 'Lock-on targeting' },
      {
        key: 'interiorExitFreeze', type: 'flag', label: 'Hold still for a moment when leaving an interior',
        hint: 'Gives the world time to load so you do not fall through it.',
      },
      { key: 'preserveEditorSettings', type: 'flag', label: 'Keep editor settings between uses' },
    ],
  },
  {
    title: 'Privacy and accessibility',
    fields: [
      { key: 'hideProfileInfo', type: 'flag', label: 'Hide my profile details from other players' },
      { key: 'hideStaffRank', type: 'flag', label: 'Hide my staff rank in chat', staff: true },
      { key: 'dyslexiaFriendly', type: 'flag', label: 'Dyslexia-friendly font' },
    ],
  },
];

/** What moved to the game's own settings menu. */
export const GAME_ONLY = [
  'chat text size', 'chat opacity', 'timestamps', 'HUD size and opacity', 'speedometer', 'interface sounds',
  'ambient sounds', 'radio volume', 'reduced motion', 'high contrast chat',
];

const COLOUR = /^#[0-9a-fA-F]{6}$/;
export const COLOUR_KEYS = ['chatColorIc', 'chatColorAction', 'chatColorOoc', 'chatColorWhisper'];

/** "#" and six lower-case hex digits; anything else becomes white. */
export function normaliseColour(v: unknown): string {
  return typeof v === 'string' && COLOUR.test(v) ? v.toLowerCase() : '#ffffff';
}

/** A copy of the answer's settings with its colours normalised (absent colours stay absent). */
export function readSettings(answer: unknown): Rec {
  const s = isObject(answer) && isObject(answer.settings) ? { ...answer.settings } : {};
  for (const key of COLOUR_KEYS) if (key in s) s[key] = normaliseColour(s[key]);
  return s;
}

/** The blocks with only the fields shown: a key the settings hold, staff-only ones only to staff. */
export function shownBlocks(settings: Rec, staff: boolean): Block[] {
  return BLOCKS.map((b) => ({
    title: b.title,
    fields: b.fields.filter((f) => Object.prototype.hasOwnProperty.call(settings, f.key) && (f.type !== 'flag' || !f.staff || staff)),
  })).filter((b) => b.fields.length > 0);
}

/** The body of a save: the shown fields whose value differs strictly from the baseline. */
export function changedSettings(form: Rec, baseline: Rec, blocks: Block[]): Rec {
  const out: Rec = {};
  for (const b of blocks) for (const f of b.fields) if (form[f.key] !== baseline[f.key]) out[f.key] = form[f.key];
  return out;
}
