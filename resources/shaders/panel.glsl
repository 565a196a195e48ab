// The frame around the plot area: transparent inside the hud, the panel tone outside it, with a
// soft edge of one edge width on each side and a fine line where the two meet. panelParam.x is
// the panel's opacity.
void main()
{
    vec2 uv = vPosition / resolution.xy;
    if (hud.z <= 0.0 || hud.w <= 0.0)
    {
        gl_FragColor = vec4(panelColour(uv, 0.5).rgb, panelParam.x);
        return;
    }
    vec4 current = vec4(background.rgb, 0.0);
    vec4 b = hudBounds();
    vec2 e = edgeWidth();
    vec2 p = vPosition;
    bool coversTarget = b.x <= 0.0 && b.y <= 0.0 && b.z >= resolution.x && b.w >= resolution.y;
    if (!coversTarget)
    {
        if (inHud(p, vec2(0.0)))
        {
            // Inside: from the accent colour at the edge to clear over one edge width.
            float inside = linearstep(b.x, b.x + e.x, p.x) * linearstep(b.z, b.z - e.x, p.x)
                         * linearstep(b.y, b.y + e.y, p.y) * linearstep(b.w, b.w - e.y, p.y);
            current = vec4(background.rgb, 1.0 - inside);
        }
        else
        {
            // Outside: from the accent colour to the panel tone over one edge width.
            float outside = linearstep(b.x - e.x, b.x, p.x) * linearstep(b.z + e.x, b.z, p.x)
                          * linearstep(b.y - e.y, b.y, p.y) * linearstep(b.w + e.y, b.w, p.y);
            current = vec4(mix(background, panelColour(uv, 1.0), clamp(1.0 - outside + 0.25, 0.0, 1.0)).rgb, 1.0);
        }
    }
    current.a = min(current.a, panelParam.x);
    gl_FragColor = current;
}
