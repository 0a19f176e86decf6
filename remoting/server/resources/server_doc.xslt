<?xml version="1.0" encoding="utf-8"?>
<!-- The documentation page of a service definition: the definition XML (root "Library") as one
     HTML page. Every value goes through xsl:value-of, so it is always escaped; UIDs are left out
     because they change with every request. Each type has an id and every use of it links there. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="utf-8" indent="no" doctype-system="about:legacy-compat"/>

  <xsl:key name="type" match="/Library/Structs/Struct | /Library/Enums/Enum | /Library/Arrays/Array | /Library/Exceptions/Exception" use="@Name"/>
  <xsl:key name="service" match="/Library/Services/Service" use="@Name"/>
  <xsl:key name="sink" match="/Library/EventSinks/EventSink" use="@Name"/>

  <xsl:template match="/">
    <html lang="en">
      <head>
        <title><xsl:value-of select="Library/@Name"/> - documentation</title>
        <link rel="stylesheet" type="text/css" href="/doc/css"/>
      </head>
      <body>
        <xsl:apply-templates select="Library"/>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="Library">
    <div class="head">
      <h1><xsl:value-of select="@Name"/></h1>
      <xsl:if test="@Namespace != ''">
        <div class="namespace">Namespace <code><xsl:value-of select="@Namespace"/></code></div>
      </xsl:if>
      <xsl:call-template name="documentation"/>
    </div>
    <div class="nav">
      <ul>
        <li><a href="#services">Services</a></li>
        <li><a href="#eventsinks">Event sinks</a></li>
        <li><a href="#structs">Structures</a></li>
        <li><a href="#enums">Enumerations</a></li>
        <li><a href="#arrays">Arrays</a></li>
        <li><a href="#exceptions">Exceptions</a></li>
        <li><a href="#uses">Used definitions</a></li>
      </ul>
    </div>
    <div class="main">
      <div class="section" id="services">
        <h2>Services</h2>
        <xsl:apply-templates select="Services/Service"/>
        <xsl:if test="not(Services/Service)"><p class="none">None.</p></xsl:if>
      </div>
      <div class="section" id="eventsinks">
        <h2>Event sinks</h2>
        <xsl:apply-templates select="EventSinks/EventSink"/>
        <xsl:if test="not(EventSinks/EventSink)"><p class="none">None.</p></xsl:if>
      </div>
      <div class="section" id="structs">
        <h2>Structures</h2>
        <xsl:apply-templates select="Structs/Struct"/>
        <xsl:if test="not(Structs/Struct)"><p class="none">None.</p></xsl:if>
      </div>
      <div class="section" id="enums">
        <h2>Enumerations</h2>
        <xsl:apply-templates select="Enums/Enum"/>
        <xsl:if test="not(Enums/Enum)"><p class="none">None.</p></xsl:if>
      </div>
      <div class="section" id="arrays">
        <h2>Arrays</h2>
        <xsl:apply-templates select="Arrays/Array"/>
        <xsl:if test="not(Arrays/Array)"><p class="none">None.</p></xsl:if>
      </div>
      <div class="section" id="exceptions">
        <h2>Exceptions</h2>
        <xsl:apply-templates select="Exceptions/Exception"/>
        <xsl:if test="not(Exceptions/Exception)"><p class="none">None.</p></xsl:if>
      </div>
      <div class="section" id="uses">
        <h2>Used definitions</h2>
        <xsl:apply-templates select="Uses/Use"/>
        <xsl:if test="not(Uses/Use)"><p class="none">None.</p></xsl:if>
      </div>
    </div>
  </xsl:template>

  <!-- Documentation text: kept as text, its line breaks shown by the style sheet. -->
  <xsl:template name="documentation">
    <xsl:if test="normalize-space(Documentation) != ''">
      <div class="doc"><xsl:value-of select="Documentation"/></div>
    </xsl:if>
  </xsl:template>

  <!-- A type name: a link when the definition has a type of that name. -->
  <xsl:template name="type-ref">
    <xsl:param name="name"/>
    <xsl:choose>
      <xsl:when test="key('type', $name)">
        <a class="type" href="#type-{$name}"><xsl:value-of select="$name"/></a>
      </xsl:when>
      <xsl:otherwise><span class="type"><xsl:value-of select="$name"/></span></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="ancestor">
    <xsl:param name="target"/>
    <xsl:if test="@Ancestor != ''">
      <div class="ancestor">Ancestor:
        <xsl:choose>
          <xsl:when test="$target">
            <a href="#{$target}"><xsl:value-of select="@Ancestor"/></a>
          </xsl:when>
          <xsl:otherwise><xsl:value-of select="@Ancestor"/></xsl:otherwise>
        </xsl:choose>
      </div>
    </xsl:if>
  </xsl:template>

  <xsl:template name="flags">
    <xsl:if test="@Abstract = '1'"><span class="flag">abstract</span></xsl:if>
    <xsl:if test="@Private = '1'"><span class="flag">private</span></xsl:if>
  </xsl:template>

  <xsl:template match="Service">
    <div class="entity service" id="service-{@Name}">
      <h3>Service <xsl:value-of select="@Name"/><xsl:call-template name="flags"/></h3>
      <xsl:call-template name="ancestor">
        <xsl:with-param name="target">
          <xsl:if test="key('service', @Ancestor)">service-<xsl:value-of select="@Ancestor"/></xsl:if>
        </xsl:with-param>
      </xsl:call-template>
      <xsl:call-template name="documentation"/>
      <xsl:if test="Roles/*">
        <div class="roles">Roles: <xsl:apply-templates select="Roles/*"/></div>
      </xsl:if>
      <xsl:apply-templates select="Interfaces/Interface/Operations/Operation">
        <xsl:with-param name="owner" select="concat('service-', @Name)"/>
      </xsl:apply-templates>
    </div>
  </xsl:template>

  <xsl:template match="EventSink">
    <div class="entity eventsink" id="sink-{@Name}">
      <h3>Event sink <xsl:value-of select="@Name"/><xsl:call-template name="flags"/></h3>
      <xsl:call-template name="ancestor">
        <xsl:with-param name="target">
          <xsl:if test="key('sink', @Ancestor)">sink-<xsl:value-of select="@Ancestor"/></xsl:if>
        </xsl:with-param>
      </xsl:call-template>
      <xsl:call-template name="documentation"/>
      <xsl:apply-templates select="Interfaces/Interface/Operations/Operation">
        <xsl:with-param name="owner" select="concat('sink-', @Name)"/>
      </xsl:apply-templates>
    </div>
  </xsl:template>

  <xsl:template match="AllowRole | DenyRole">
    <span class="role">
      <xsl:if test="self::DenyRole">not </xsl:if>
      <xsl:value-of select="."/>
    </span>
  </xsl:template>

  <xsl:template match="Operation">
    <xsl:param name="owner"/>
    <div class="operation" id="{$owner}-{@Name}">
      <h4><xsl:value-of select="@Name"/></h4>
      <xsl:call-template name="documentation"/>
      <xsl:if test="Roles/*">
        <div class="roles">Roles: <xsl:apply-templates select="Roles/*"/></div>
      </xsl:if>
      <xsl:variable name="result" select="Parameters/Parameter[@Flag = 'Result']"/>
      <xsl:variable name="params" select="Parameters/Parameter[not(@Flag = 'Result')]"/>
      <div class="decl pascal"><span class="lang">Pascal</span><code>
        <xsl:choose>
          <xsl:when test="$result">function </xsl:when>
          <xsl:otherwise>procedure </xsl:otherwise>
        </xsl:choose>
        <xsl:value-of select="@Name"/>
        <xsl:text>(</xsl:text>
        <xsl:for-each select="$params">
          <xsl:if test="position() &gt; 1">; </xsl:if>
          <xsl:choose>
            <xsl:when test="@Flag = 'Out'">out </xsl:when>
            <xsl:when test="@Flag = 'InOut'">var </xsl:when>
            <xsl:otherwise>const </xsl:otherwise>
          </xsl:choose>
          <xsl:value-of select="@Name"/>
          <xsl:text>: </xsl:text>
          <xsl:call-template name="type-ref"><xsl:with-param name="name" select="@DataType"/></xsl:call-template>
        </xsl:for-each>
        <xsl:text>)</xsl:text>
        <xsl:if test="$result">
          <xsl:text>: </xsl:text>
          <xsl:call-template name="type-ref"><xsl:with-param name="name" select="$result/@DataType"/></xsl:call-template>
        </xsl:if>
        <xsl:text>;</xsl:text>
      </code></div>
      <div class="decl c"><span class="lang">C</span><code>
        <xsl:choose>
          <xsl:when test="$result">
            <xsl:call-template name="type-ref"><xsl:with-param name="name" select="$result/@DataType"/></xsl:call-template>
          </xsl:when>
          <xsl:otherwise>void</xsl:otherwise>
        </xsl:choose>
        <xsl:text> </xsl:text>
        <xsl:value-of select="@Name"/>
        <xsl:text>(</xsl:text>
        <xsl:for-each select="$params">
          <xsl:if test="position() &gt; 1">, </xsl:if>
          <xsl:choose>
            <xsl:when test="@Flag = 'Out'">out </xsl:when>
            <xsl:when test="@Flag = 'InOut'">ref </xsl:when>
          </xsl:choose>
          <xsl:call-template name="type-ref"><xsl:with-param name="name" select="@DataType"/></xsl:call-template>
          <xsl:text> </xsl:text>
          <xsl:value-of select="@Name"/>
        </xsl:for-each>
        <xsl:text>);</xsl:text>
      </code></div>
      <xsl:if test="Parameters/Parameter/Documentation[normalize-space(.) != '']">
        <dl class="params">
          <xsl:for-each select="Parameters/Parameter[normalize-space(Documentation) != '']">
            <dt><xsl:value-of select="@Name"/></dt>
            <dd><xsl:value-of select="Documentation"/></dd>
          </xsl:for-each>
        </dl>
      </xsl:if>
    </div>
  </xsl:template>

  <!-- Structures and exceptions: their elements as a table. -->
  <xsl:template match="Struct | Exception">
    <div class="entity {local-name()}" id="type-{@Name}">
      <h3>
        <xsl:choose>
          <xsl:when test="self::Struct">Structure </xsl:when>
          <xsl:otherwise>Exception </xsl:otherwise>
        </xsl:choose>
        <xsl:value-of select="@Name"/><xsl:call-template name="flags"/>
      </h3>
      <xsl:call-template name="ancestor">
        <xsl:with-param name="target">
          <xsl:if test="key('type', @Ancestor)">type-<xsl:value-of select="@Ancestor"/></xsl:if>
        </xsl:with-param>
      </xsl:call-template>
      <xsl:call-template name="documentation"/>
      <xsl:choose>
        <xsl:when test="Elements/Element">
          <table>
            <thead><tr><th>Element</th><th>Type</th><th>Documentation</th></tr></thead>
            <tbody>
              <xsl:for-each select="Elements/Element">
                <tr>
                  <td><xsl:value-of select="@Name"/></td>
                  <td><xsl:call-template name="type-ref"><xsl:with-param name="name" select="@DataType"/></xsl:call-template></td>
                  <td><xsl:value-of select="Documentation"/></td>
                </tr>
              </xsl:for-each>
            </tbody>
          </table>
        </xsl:when>
        <xsl:otherwise><p class="none">No elements.</p></xsl:otherwise>
      </xsl:choose>
    </div>
  </xsl:template>

  <xsl:template match="Enum">
    <div class="entity enum" id="type-{@Name}">
      <h3>Enumeration <xsl:value-of select="@Name"/></h3>
      <xsl:call-template name="documentation"/>
      <ul class="values">
        <xsl:for-each select="EnumValues/EnumValue">
          <li><code><xsl:value-of select="@Name"/></code>
            <xsl:if test="normalize-space(Documentation) != ''">
              <xsl:text> </xsl:text><span class="doc"><xsl:value-of select="Documentation"/></span>
            </xsl:if>
          </li>
        </xsl:for-each>
      </ul>
    </div>
  </xsl:template>

  <xsl:template match="Array">
    <div class="entity array" id="type-{@Name}">
      <h3>Array <xsl:value-of select="@Name"/></h3>
      <xsl:call-template name="documentation"/>
      <div>Element type:
        <xsl:call-template name="type-ref"><xsl:with-param name="name" select="ElementType/@DataType"/></xsl:call-template>
      </div>
    </div>
  </xsl:template>

  <xsl:template match="Use">
    <div class="entity use" id="use-{position()}">
      <h3>Uses <xsl:value-of select="@Name"/></h3>
      <xsl:call-template name="documentation"/>
      <xsl:if test="@Rodl != ''"><div>File: <code><xsl:value-of select="@Rodl"/></code></div></xsl:if>
    </div>
  </xsl:template>
</xsl:stylesheet>
