// Definitions shared by the fragment shaders. Sizes scale with the target against the
// 1024 x 576 reference in themeParam.xy; "hud" is the visualization rectangle measured from the
// top left, fragment positions from the bottom left.
uniform vec4 resolution;
uniform vec4 hud;
uniform vec2 center;
uniform vec4 background;
uniform vec4 foreground;
uniform sampler2D panelTexture;
uniform sampler2D meterTexture;
uniform vec4 themeParam;
uniform vec4 mousePos;
uniform float deltaFieldWeight;
uniform vec4 deltaFieldParam;
uniform vec4 shaderParam;
uniform vec4 panelParam;

varying vec4 vColor;
varying vec2 vTexcoord;
varying vec2 vPosition;
varying float vTextureRow;
varying float vBucketCount;
varying float vBucketOffset;

vec2 resolutionScaler()
{
    return resolution.xy / themeParam.xy;
}

vec2 edgeWidth()
{
    return 2.0 * resolutionScaler();
}

// The hud in fragment coordinates: left, bottom, right, top.
vec4 hudBounds()
{
    return vec4(hud.x, resolution.y - (hud.y + hud.w), hud.x + hud.z, resolution.y - hud.y);
}

bool inHud(vec2 p, vec2 inset)
{
    vec4 b = hudBounds();
    return p.x >= b.x + inset.x && p.x < b.z - inset.x && p.y >= b.y + inset.y && p.y < b.w - inset.y;
}

// Interleaved gradient noise of the integer pixel: a fine, even grain without a texture.
float materialNoise(vec2 p)
{
    return fract(52.9829189 * fract(dot(floor(p), vec2(0.06711056, 0.00583715))));
}

float vignette(vec2 uv, float strength)
{
    vec2 d = uv - 0.5;
    return 1.0 - strength * smoothstep(0.12, 0.50, dot(d, d));
}

float linearstep(float a, float b, float c)
{
    return clamp((c - a) / (b - a), 0.0, 1.0);
}

float meanOf(vec3 c)
{
    return dot(c, vec3(0.333));
}

// The panel tone: background moved towards the foreground by the panel texture's brightness.
vec4 panelColour(vec2 uv, float weight)
{
    return mix(background, foreground, meanOf(texture2D(panelTexture, uv).rgb) * weight);
}
